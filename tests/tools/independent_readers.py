#!/usr/bin/env python3
"""orvale-scan's files as other programs read them: PLY, OBJ and STL through
VTK's readers, the OBJ's vertex colours (which VTK's reader drops) and
binary glTF through Open3D's, 3MF through the standard library's zip and XML. The object is
a round post, red above and blue below, its outline the same in every frame:
its hull is a cylinder of radius 40 px and height 160 px about the axis.

    independent_readers.py BUILD_DIR

Prints what it measured; exit 0 when everything holds, 1 (with the reasons)
when not.
"""

import json
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

import vtk

RED = (220, 50, 40)
BLUE = (60, 90, 230)
RADIUS, HEIGHT = 40.0, 160.0

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def make_post(path):
    width, height = 320, 240
    black = b"\0\0\0"
    rows = []
    for r in range(height):
        if 40 <= r < 200:
            colour = bytes(RED) if r < 120 else bytes(BLUE)
            rows.append(black * 120 + colour * 80 + black * 120)
        else:
            rows.append(black * width)
    frame = b"".join(rows)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                    "%dx%d" % (width, height), "-r", "25", "-i", "-", "-c:v", "mjpeg", "-q:v", "2", path],
                   input=frame * 36, check=True)


SUMMARY = re.compile(r"orvale-scan: (\d+) triangles, (watertight|not watertight), ([-\d.e+]+) x ([-\d.e+]+) x "
                     r"([-\d.e+]+) (\w+), volume ([-\d.e+]+) (\w+)\^3")


def scan(tool, work, args):
    """Runs the tool in work; the summary line's numbers."""
    run = subprocess.run([tool] + args, cwd=work, capture_output=True, text=True)
    if not check(run.returncode == 0, "orvale-scan %s: status %d: %s" % (" ".join(args), run.returncode, run.stderr)):
        return None
    match = SUMMARY.search(run.stderr)
    if not check(match is not None, "orvale-scan %s: no summary line in: %s" % (" ".join(args), run.stderr)):
        return None
    return {"triangles": int(match.group(1)), "watertight": match.group(2) == "watertight",
            "size": [float(match.group(i)) for i in (3, 4, 5)], "unit": match.group(6),
            "volume": float(match.group(7))}


def read_vtk(path):
    reader = {".ply": vtk.vtkPLYReader, ".obj": vtk.vtkOBJReader, ".stl": vtk.vtkSTLReader}[os.path.splitext(path)[1]]()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def triangles_of(mesh):
    cells = []
    ids = vtk.vtkIdList()
    polys = mesh.GetPolys()
    polys.InitTraversal()
    while polys.GetNextCell(ids):
        cells.append(tuple(ids.GetId(i) for i in range(ids.GetNumberOfIds())))
    return cells


def open_edges(mesh):
    """Boundary and non-manifold edges, as VTK counts them."""
    edges = vtk.vtkFeatureEdges()
    edges.SetInputData(mesh)
    edges.BoundaryEdgesOn()
    edges.NonManifoldEdgesOn()
    edges.FeatureEdgesOff()
    edges.ManifoldEdgesOff()
    edges.Update()
    return edges.GetOutput().GetNumberOfCells()


def signed_volume(points, cells):
    total = 0.0
    for a, b, c in cells:
        (ax, ay, az), (bx, by, bz), (cx, cy, cz) = points[a], points[b], points[c]
        total += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx)
    return total / 6.0


def radial(p):
    r = math.hypot(p[0], p[2])
    return (p[0] / r, 0.0, p[2] / r) if r > 0 else (0.0, 0.0, 0.0)


def side_share(directions, positions, least=0.9):
    """Of the directions at points on the post's side (away from its caps),
    the share pointing outward (their cosine with the way out above least),
    and the count."""
    side = outward = 0
    for n, p in zip(directions, positions):
        if abs(n[1]) > 0.5:
            continue
        side += 1
        r = radial(p)
        outward += n[0] * r[0] + n[2] * r[2] > least
    return (outward / side if side else 0.0), side


def colour_error(colours, positions, normals, centre_y, margin):
    """Mean channel error against the post's own colour, on side vertices
    at least margin from where red meets blue."""
    total = count = 0
    for c, p, n in zip(colours, positions, normals):
        if abs(n[1]) > 0.5 or abs(p[1] - centre_y) < margin:
            continue
        truth = RED if p[1] > centre_y else BLUE
        total += sum(abs(c[i] - truth[i]) for i in range(3))
        count += 1
    return (total / (3.0 * count) if count else float("inf")), count


def check_vtk_file(path, summary, kind, coloured, scale, grid):
    """Counts, closure, orientation, normals, colours and scale of one file."""
    name = os.path.basename(path)
    mesh = read_vtk(path)
    points = [mesh.GetPoint(i) for i in range(mesh.GetNumberOfPoints())]
    cells = triangles_of(mesh)
    check(len(cells) == summary["triangles"], "%s: VTK reads %d triangles, the summary says %d"
          % (name, len(cells), summary["triangles"]))
    check(all(len(c) == 3 for c in cells), "%s: not all cells are triangles" % name)
    check(open_edges(mesh) == 0, "%s: VTK finds %d open or non-manifold edges" % (name, open_edges(mesh)))
    volume = signed_volume(points, cells)
    check(abs(volume - summary["volume"]) <= 2e-3 * abs(summary["volume"]),
          "%s: volume %.6g, the summary says %.6g" % (name, volume, summary["volume"]))
    bounds = mesh.GetBounds()
    height = bounds[3] - bounds[2]
    width = bounds[1] - bounds[0]
    # The post's true size at this scale (the grid's cells are coarser).
    slack = 12.0 * scale if grid else 0.03 * HEIGHT * scale
    check(abs(height - HEIGHT * scale) <= slack, "%s: %.4g tall, not %.4g" % (name, height, HEIGHT * scale))
    check(abs(width - 2 * RADIUS * scale) <= slack, "%s: %.4g wide, not %.4g" % (name, width, 2 * RADIUS * scale))
    check(abs(height - summary["size"][1]) <= 1e-3 * height, "%s: %.6g tall, the summary says %.6g"
          % (name, height, summary["size"][1]))

    # Winding: each triangle's own normal from its corners' order, outward.
    winding = vtk.vtkPolyDataNormals()
    winding.SetInputData(mesh)
    winding.ComputeCellNormalsOn()
    winding.ComputePointNormalsOff()
    winding.ConsistencyOff()
    winding.AutoOrientNormalsOff()
    winding.SplittingOff()
    winding.Update()
    faces = winding.GetOutput().GetCellData().GetNormals()
    centres = [tuple(sum(points[i][a] for i in c) / 3.0 for a in range(3)) for c in cells]
    share, side = side_share([faces.GetTuple3(k) for k in range(len(cells))], centres)
    check(side > 0 and share > 0.97, "%s: %.3f of %d side triangles wound outward" % (name, share, side))

    normals = mesh.GetPointData().GetNormals()
    if kind == "stl":
        check(normals is None, "%s: STL has no vertex normals to read" % name)
        vertex_normals = None
    elif check(normals is not None and normals.GetNumberOfTuples() == len(points), "%s: no vertex normals" % name):
        vertex_normals = [normals.GetTuple3(i) for i in range(len(points))]
        worst = max(abs(math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2) - 1) for n in vertex_normals)
        check(worst < 1e-4, "%s: a normal is %.3g off unit length" % (name, worst))
        # The grid's coarse cells turn its normals further from the true
        # surface's: outward is all that can be asked of them.
        share, side = side_share(vertex_normals, points, 0.0 if grid else 0.9)
        check(side > 0 and share > 0.97, "%s: %.3f of %d side vertex normals outward" % (name, share, side))
    else:
        vertex_normals = None

    colours = mesh.GetPointData().GetArray("RGB")
    result = {"name": name, "points": points, "cells": cells, "colours": None, "height": height}
    if kind == "ply" and coloured:
        if check(colours is not None and colours.GetNumberOfComponents() == 3, "%s: no red, green, blue" % name):
            rgb = [tuple(int(v) for v in colours.GetTuple3(i)) for i in range(len(points))]
            centre_y = 0.5 * (bounds[2] + bounds[3])
            error, count = colour_error(rgb, points, vertex_normals or [(0, 0, 0)] * len(points), centre_y,
                                        0.1 * HEIGHT * scale)
            check(count > len(points) / 3 and error < 4, "%s: colour error %.2f levels over %d vertices"
                  % (name, error, count))
            print("%s: colour error %.2f levels (mean per channel) over %d of %d vertices" % (name, error, count,
                                                                                             len(points)))
            result["colours"] = rgb
    elif kind == "ply":
        check(colours is None, "%s: colours where none were asked for" % name)
    if kind == "obj":
        check_obj_colours(path, points, coloured, 0.5 * (bounds[2] + bounds[3]), 0.1 * HEIGHT * scale)
    print("%s: %d vertices, %d triangles, closed, %.4g x %.4g x %.4g, volume %.6g" % (
        name, len(points), len(cells), width, height, bounds[5] - bounds[4], volume))
    return result


def check_obj_colours(path, points, coloured, centre_y, margin):
    """The "v x y z r g b" colours as Open3D reads them."""
    import open3d
    name = os.path.basename(path)
    mesh = open3d.io.read_triangle_mesh(path)
    vertices = [tuple(v) for v in mesh.vertices]
    if not check(len(vertices) == len(points), "%s: Open3D reads %d vertices, VTK %d" % (name, len(vertices),
                                                                                      len(points))):
        return
    if not coloured:
        check(not mesh.has_vertex_colors(), "%s: colours where none were asked for" % name)
        return
    if not check(mesh.has_vertex_colors() and mesh.has_vertex_normals(), "%s: Open3D finds no colours" % name):
        return
    rgb = [tuple(int(round(255 * c)) for c in colour) for colour in mesh.vertex_colors]
    error, count = colour_error(rgb, vertices, [tuple(n) for n in mesh.vertex_normals], centre_y, margin)
    check(count > len(points) / 3 and error < 4, "%s: colour error %.2f levels over %d vertices" % (name, error, count))
    print("%s: colour error %.2f levels (mean per channel, Open3D) over %d of %d vertices" % (name, error, count,
                                                                                              len(points)))


def srgb_level(linear):
    linear = min(1.0, max(0.0, linear))
    c = 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return int(round(c * 255))


def check_glb(path, summary, ply, metres):
    """A .glb as Open3D reads it: the PLY's mesh in metres, normals outward,
    its colours (linear in the file) back to the PLY's levels."""
    import open3d
    name = os.path.basename(path)
    mesh = open3d.io.read_triangle_mesh(path)
    vertices = [tuple(v) for v in mesh.vertices]
    check(len(vertices) == len(ply["points"]), "%s: %d vertices, the PLY %d" % (name, len(vertices),
                                                                             len(ply["points"])))
    check(len(mesh.triangles) == summary["triangles"], "%s: %d triangles, the summary %d" % (
        name, len(mesh.triangles), summary["triangles"]))
    if not vertices:
        return
    ys = [v[1] for v in vertices]
    check(abs(max(ys) - min(ys) - metres) < 1e-6, "%s: %.6g m tall, not %g" % (name, max(ys) - min(ys), metres))
    if check(mesh.has_vertex_normals(), "%s: no normals" % name):
        share, side = side_share([tuple(n) for n in mesh.vertex_normals], vertices)
        check(side > 0 and share > 0.97, "%s: %.3f of %d side normals outward" % (name, share, side))
    if check(mesh.has_vertex_colors() and ply["colours"] is not None, "%s: no colours" % name):
        rgb = [tuple(srgb_level(c) for c in colour) for colour in mesh.vertex_colors]
        misses = sum(max(abs(a - b) for a, b in zip(p, q)) > 1 for p, q in zip(rgb, ply["colours"]))
        check(misses == 0, "%s: %d vertices' colours differ from the PLY's" % (name, misses))
    print("%s: %d vertices, %d triangles, %.6g m tall, normals outward, the PLY's colours" % (
        name, len(vertices), len(mesh.triangles), max(ys) - min(ys)))


def check_3mf(path, ply, height):
    """The package's unit, mesh and corner colours against the PLY as VTK read it."""
    name = os.path.basename(path)
    core = "{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}"
    material = "{http://schemas.microsoft.com/3dmanufacturing/material/2015/02}"
    with zipfile.ZipFile(path) as package:
        check(package.testzip() is None, "%s: a damaged zip member" % name)
        types = package.read("[Content_Types].xml").decode("utf-8")
        check("application/vnd.ms-package.3dmanufacturing-3dmodel+xml" in types, "%s: no 3-D model type" % name)
        rels = ElementTree.fromstring(package.read("_rels/.rels"))
        targets = [r.get("Target") for r in rels if r.get("Type", "").endswith("/3dmodel")]
        if not check(len(targets) == 1, "%s: %d model relationships" % (name, len(targets))):
            return
        model = ElementTree.fromstring(package.read(targets[0].lstrip("/")))
    check(model.get("unit") == "millimeter", "%s: unit %s" % (name, model.get("unit")))
    objects = model.findall("%sresources/%sobject" % (core, core))
    if not check(len(objects) == 1, "%s: %d objects" % (name, len(objects))):
        return
    vertices = [(float(v.get("x")), float(v.get("y")), float(v.get("z")))
                for v in objects[0].iter(core + "vertex")]
    triangles = list(objects[0].iter(core + "triangle"))
    check(len(vertices) == len(ply["points"]), "%s: %d vertices, the PLY %d" % (name, len(vertices),
                                                                             len(ply["points"])))
    check(len(triangles) == len(ply["cells"]), "%s: %d triangles, the PLY %d" % (name, len(triangles),
                                                                              len(ply["cells"])))
    worst = max(max(abs(a - b) for a, b in zip(p, q)) for p, q in zip(vertices, ply["points"]))
    check(worst < 2e-6 * max(1.0, height), "%s: a vertex %.3g from the PLY's" % (name, worst))
    corners = [(int(t.get("v1")), int(t.get("v2")), int(t.get("v3"))) for t in triangles]
    check(corners == list(ply["cells"]), "%s: the triangles differ from the PLY's" % name)
    ys = [v[1] for v in vertices]
    check(abs(max(ys) - min(ys) - height) < 1e-3, "%s: %.6g tall, not %g" % (name, max(ys) - min(ys), height))
    groups = {g.get("id"): [c.get("color") for c in g.iter(material + "color")]
              for g in model.iter(material + "colorgroup")}
    if ply["colours"] is None:
        check(not groups, "%s: colours where none were asked for" % name)
        print("%s: %d vertices, %d triangles, millimetres, %.6g tall, no colours" % (
            name, len(vertices), len(triangles), max(ys) - min(ys)))
        return
    misses = 0
    for t, corner in zip(triangles, corners):
        # What a triangle leaves out it takes from the object, and p2 and p3
        # from p1.
        group = groups.get(t.get("pid", objects[0].get("pid")), [])
        first = t.get("p1", objects[0].get("pindex"))
        for k, v in enumerate(corner):
            text = group[int(t.get("p%d" % (k + 1), first))]
            got = tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))
            misses += got != ply["colours"][v]
    check(misses == 0, "%s: %d corners not their vertex's colour" % (name, misses))
    check(objects[0].get("pid") in groups, "%s: the object has no colour of its own" % name)
    print("%s: %d vertices, %d triangles, millimetres, %.6g tall, every corner its vertex's colour" % (
        name, len(vertices), len(triangles), max(ys) - min(ys)))


def check_report(tool, work, args, method):
    """--report: JSON that Python's own parser takes, holding the summary's facts."""
    summary = scan(tool, work, args + ["--report", "r.json"])
    if summary is None:
        return
    with open(os.path.join(work, "r.json"), encoding="utf-8") as f:
        try:
            report = json.load(f, parse_constant=lambda word: failures.append("r.json holds " + word))
        except ValueError as e:
            check(False, "%s report: not JSON: %s" % (method, e))
            return
    mesh = report.get("mesh", {})
    check(report.get("method") == method, "%s report: method %s" % (method, report.get("method")))
    check(mesh.get("triangles") == summary["triangles"] and mesh.get("watertight") == summary["watertight"] and
          mesh.get("unit") == summary["unit"], "%s report: %s, the summary %s" % (method, mesh, summary))
    check(all(abs(a - b) <= 1e-3 * abs(b) for a, b in zip(mesh.get("size", []), summary["size"])) and
          abs(mesh.get("volume", 0) - summary["volume"]) <= 1e-3 * abs(summary["volume"]),
          "%s report: %s, the summary %s" % (method, mesh, summary))
    print("%s report: JSON, %d triangles, %s" % (method, mesh.get("triangles", -1), mesh.get("unit")))


def main():
    tool = os.path.abspath(os.path.join(sys.argv[1], "src", "tools", "orvale-scan"))
    with tempfile.TemporaryDirectory() as work:
        make_post(os.path.join(work, "post.avi"))
        hull = ["post.avi", "--resolution", "64"]
        grid = ["post.avi", "--method", "grid"]
        plain = scan(tool, work, hull + ["-o", "h.ply"])
        sized = scan(tool, work, hull + ["--height", "100", "-o", "mm.ply"])
        if plain is None or sized is None:
            return
        check(plain["unit"] == "px" and sized["unit"] == "mm", "units %s and %s" % (plain["unit"], sized["unit"]))
        check(plain["watertight"], "the hull is not watertight")
        truth = math.pi * RADIUS * RADIUS * HEIGHT
        print("hull volume %.6g px^3 against the true post's %.6g (%.2f %%)" % (
            plain["volume"], truth, 100 * (plain["volume"] / truth - 1)))
        check(abs(plain["volume"] / truth - 1) < 0.04, "the hull's volume is far from the post's")
        ply = check_vtk_file(os.path.join(work, "h.ply"), plain, "ply", True, 1.0, False)
        check_vtk_file(os.path.join(work, "mm.ply"), sized, "ply", True, 100 / HEIGHT, False)
        cases = [(hull + ["--ascii", "-o", "a.ply"], "ply", True, 1.0, False),
                 (hull + ["-o", "h.obj"], "obj", True, 1.0, False),
                 (hull + ["-o", "h.stl"], "stl", False, 1.0, False),
                 (hull + ["--height", "100", "-o", "mm.obj"], "obj", True, 100 / HEIGHT, False),
                 (hull + ["--scale", "0.5", "-o", "half.stl"], "stl", False, 0.5, False),
                 (hull + ["--no-color", "-o", "n.ply"], "ply", False, 1.0, False),
                 (hull + ["--no-color", "-o", "n.obj"], "obj", False, 1.0, False),
                 (grid + ["-o", "g.ply"], "ply", False, 1.0, True),
                 (grid + ["--ascii", "-o", "ga.ply"], "ply", False, 1.0, True),
                 (grid + ["-o", "g.obj"], "obj", False, 1.0, True),
                 (grid + ["-o", "g.stl"], "stl", False, 1.0, True)]
        for args, kind, coloured, scale, is_grid in cases:
            summary = scan(tool, work, args)
            if summary is not None:
                check_vtk_file(os.path.join(work, args[-1]), summary, kind, coloured, scale, is_grid)
        if scan(tool, work, hull + ["-o", "h.3mf"]) is not None:
            check_3mf(os.path.join(work, "h.3mf"), ply, ply["height"])
        if scan(tool, work, hull + ["--height", "100", "-o", "mm.3mf"]) is not None:
            mm = {"points": [], "cells": [], "colours": None}
            reader = read_vtk(os.path.join(work, "mm.ply"))
            mm["points"] = [reader.GetPoint(i) for i in range(reader.GetNumberOfPoints())]
            mm["cells"] = triangles_of(reader)
            rgb = reader.GetPointData().GetArray("RGB")
            mm["colours"] = [tuple(int(v) for v in rgb.GetTuple3(i)) for i in range(rgb.GetNumberOfTuples())]
            check_3mf(os.path.join(work, "mm.3mf"), mm, 100.0)
            glb = scan(tool, work, hull + ["--height", "100", "-o", "mm.glb"])
            if glb is not None:
                check(glb["unit"] == "m", "the glTF's summary in %s, not metres" % glb["unit"])
                check_glb(os.path.join(work, "mm.glb"), glb, mm, 0.1)
        check_report(tool, work, hull + ["--height", "100", "-o", "r.stl"], "hull")
        check_report(tool, work, grid + ["-o", "r.obj"], "grid")
        if scan(tool, work, grid + ["-o", "g.3mf"]) is not None:
            g = read_vtk(os.path.join(work, "g.ply"))
            bounds = g.GetBounds()
            check_3mf(os.path.join(work, "g.3mf"), {"points": [g.GetPoint(i) for i in range(g.GetNumberOfPoints())],
                                                    "cells": triangles_of(g), "colours": None},
                      bounds[3] - bounds[2])


if __name__ == "__main__":
    main()
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)
