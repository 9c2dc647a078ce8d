#!/usr/bin/env bash
# `cmake --install` into a DESTDIR: the two programs, a manual page for each
# that says what the program's --help says, and a desktop entry that opens
# videos in the window program; nothing else. Without help2man the
# configuration says so and goes on.
set -uo pipefail
root=${ORVALE_SOURCE_DIR:?}
build=${ORVALE_BINARY_DIR:?}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
dest=$work/dest

DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    fail "the install failed: $(tail -3 "$work/install.log")"
expected="usr/bin/orvale
usr/bin/orvale-scan
usr/share/applications/orvale.desktop
usr/share/man/man1/orvale-scan.1
usr/share/man/man1/orvale.1"
got=$(cd "$dest" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed: $got"
for program in orvale orvale-scan; do
    [ -x "$dest/usr/bin/$program" ] || fail "$program is not executable"
    "$dest/usr/bin/$program" --version | grep -qx "$program [0-9.]*" || fail "the installed $program has no version"
done

# Each page, as man shows it, names the program and carries every option
# and every heading of its --help.
if command -v man >/dev/null 2>&1; then
    for program in orvale orvale-scan; do
        page=$dest/usr/share/man/man1/$program.1
        MANWIDTH=200 man -l "$page" 2>/dev/null | col -b >"$work/$program.txt"
        grep -q "^ *$program - " "$work/$program.txt" || fail "the page of $program has no NAME line"
        "$build/src/$([ "$program" = orvale ] && echo app || echo tools)/$program" --help >"$work/$program.help"
        options=$(grep -oE '^  (-[a-z], )?--[a-z-]+' "$work/$program.help" | sed 's/^ *//; s/^-[a-z], //')
        [ -n "$options" ] || fail "no options found in the help of $program"
        for option in $options; do
            grep -q -- "$option" "$work/$program.txt" || fail "the page of $program lacks $option"
        done
        while read -r heading; do
            grep -qiF "${heading%:}" "$work/$program.txt" || fail "the page of $program lacks '$heading'"
        done < <(grep -E '^[A-Z][A-Za-z ()]*:$' "$work/$program.help")
    done
fi

# The desktop entry: an application that runs the installed window program
# on one file and opens AVI videos.
entry=$dest/usr/share/applications/orvale.desktop
head -1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "the entry does not start with its group"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Type)" = Application ] || fail "Type is '$(value Type)'"
[ "$(value Name)" = Orvale ] || fail "Name is '$(value Name)'"
[ "$(value Exec)" = "orvale %f" ] || fail "Exec is '$(value Exec)'"
[ "$(value Terminal)" = false ] || fail "Terminal is '$(value Terminal)'"
[[ ";$(value MimeType)" == *";video/x-msvideo;"* ]] || fail "the entry does not open AVI videos"
[[ "$(value MimeType)" == *";" ]] || fail "MimeType does not end with ;"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
fi

# No help2man: the configuration goes on and says what is missing.
cmake -S "$root" -B "$work/nohelp" -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF \
    -DHELP2MAN_EXECUTABLE=HELP2MAN_EXECUTABLE-NOTFOUND >"$work/nohelp.log" 2>&1 ||
    fail "the configuration without help2man failed: $(tail -3 "$work/nohelp.log")"
grep -q "help2man is missing" "$work/nohelp.log" || fail "the configuration did not say help2man is missing"
grep -q "orvale_manual_pages" "$work/nohelp/Makefile" 2>/dev/null && fail "manual pages are made without help2man"
echo "ok"
