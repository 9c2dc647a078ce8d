#!/usr/bin/env bash
# orvale-scan's PLY, OBJ, STL, GLB and 3MF files read by readers that are not
# ours (VTK's; Open3D's for the OBJ's colours and for GLB; Python's zip and
# XML), and its reports by Python's JSON parser. VTK and Open3D come from
# Debian's python3-vtk9 and python3-open3d, for Debian's own Python: the
# first python3 that has both runs the check, and none is a failure, not a
# skip.
set -uo pipefail
root=${ORVALE_SOURCE_DIR:?}
build=${ORVALE_BINARY_DIR:?}
for python in python3 /usr/bin/python3; do
    if command -v "$python" >/dev/null && "$python" -c 'import vtk, open3d' 2>/dev/null; then
        exec "$python" "$root/tests/tools/independent_readers.py" "$build"
    fi
done
echo "FAIL: no python3 with VTK and Open3D (python3-vtk9 and python3-open3d, in tools/packages-test.txt)" >&2
exit 1
