# What `cmake --install` puts in place: the two programs and, off Windows, a
# manual page for each made from its own --help (so the page never says what
# the program does not) and a desktop entry that opens videos in the window
# program.
include(GNUInstallDirs)

install(TARGETS orvale orvale-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/data/orvale.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  find_program(HELP2MAN_EXECUTABLE help2man)
  if(HELP2MAN_EXECUTABLE)
    set(orvale_man_dir ${PROJECT_BINARY_DIR}/man)
    set(orvale_pages)
    foreach(program orvale orvale-scan)
      if(program STREQUAL "orvale")
        set(summary "scan a turntable video into a mesh and show it in a window")
      else()
        set(summary "scan a turntable video into mesh files and pictures, without a window")
      endif()
      set(page ${orvale_man_dir}/${program}.1)
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${orvale_man_dir}
        COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section 1 --name ${summary} --output ${page}
                $<TARGET_FILE:${program}>
        DEPENDS ${program}
        COMMENT "Making the manual page of ${program}"
        VERBATIM)
      list(APPEND orvale_pages ${page})
    endforeach()
    add_custom_target(orvale_manual_pages ALL DEPENDS ${orvale_pages})
    install(FILES ${orvale_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man is missing: the manual pages are not made and `cmake --install` installs none "
                    "(on Debian: apt-get install help2man, then configure again)")
  endif()
endif()
