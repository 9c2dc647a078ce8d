#!/usr/bin/env python3
"""An independent reader of the mesh files that orvale-scan writes (PLY binary
little-endian and text, OBJ, binary STL), written from the formats' public
descriptions with the standard library only.

    mesh_check.py summary FILE     one line of key=value facts about the mesh
    mesh_check.py dump FILE OUT    the mesh as raw little-endian words:
                                   V, F, then V x (x y z nx ny nz) float32,
                                   then F x (a b c) int32
    mesh_check.py colours FILE OUT the vertex colours: V as an int32, then
                                   V x (red green blue) bytes (PLY uchar
                                   properties; OBJ "v x y z r g b", 0 to 1)

For STL, which has no shared vertices, each facet gives three vertices of its
own in a dump, and the facet normal stands as their normal; the summary joins
corners at equal positions.
"""

import struct
import sys


def read_ply(data):
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode("ascii").splitlines()
    if header[0] != "ply":
        raise ValueError("no ply magic")
    fmt = None
    elements = []
    for line in header[1:]:
        words = line.split()
        if not words or words[0] in ("comment", "end_header"):
            continue
        if words[0] == "format":
            fmt = words[1]
        elif words[0] == "element":
            elements.append((words[1], int(words[2]), []))
        elif words[0] == "property":
            elements[-1][2].append(words[1:])
    sizes = {"char": "b", "uchar": "B", "short": "h", "ushort": "H", "int": "i", "uint": "I",
             "float": "f", "double": "d", "int8": "b", "uint8": "B", "int32": "i", "uint32": "I",
             "float32": "f", "float64": "d"}
    body = data[end:]
    rows = {}
    if fmt == "ascii":
        tokens = body.split()
        at = 0
        for name, count, props in elements:
            items = []
            for _ in range(count):
                item = []
                for prop in props:
                    if prop[0] == "list":
                        n = int(tokens[at]); at += 1
                        item.append([int(t) for t in tokens[at:at + n]]); at += n
                    else:
                        word = tokens[at]; at += 1
                        if sizes[prop[0]] in "fd":
                            # Text floats come back to the float32 they stand for.
                            item.append(struct.unpack("<f", struct.pack("<f", float(word)))[0])
                        else:
                            item.append(int(word))
                items.append(item)
            rows[name] = items
        if at != len(tokens):
            raise ValueError("trailing tokens")
    elif fmt == "binary_little_endian":
        at = 0
        for name, count, props in elements:
            items = []
            for _ in range(count):
                item = []
                for prop in props:
                    if prop[0] == "list":
                        n, = struct.unpack_from("<" + sizes[prop[1]], body, at)
                        at += struct.calcsize(sizes[prop[1]])
                        code = "<%d%s" % (n, sizes[prop[2]])
                        item.append(list(struct.unpack_from(code, body, at)))
                        at += struct.calcsize(code)
                    else:
                        code = "<" + sizes[prop[0]]
                        item.append(struct.unpack_from(code, body, at)[0])
                        at += struct.calcsize(code)
                items.append(item)
            rows[name] = items
        if at != len(body):
            raise ValueError("trailing bytes")
    else:
        raise ValueError("format " + str(fmt))
    verts = [(v[0], v[1], v[2]) for v in rows["vertex"]]
    norms = [(v[3], v[4], v[5]) for v in rows["vertex"]]
    faces = [tuple(f[0]) for f in rows["face"]]
    names = [prop[-1] for name, count, props in elements if name == "vertex" for prop in props]
    colours = None
    if all(c in names for c in ("red", "green", "blue")):
        at = [names.index(c) for c in ("red", "green", "blue")]
        colours = [tuple(v[i] for i in at) for v in rows["vertex"]]
    return verts, norms, faces, colours


def read_obj(data):
    verts, norms, faces, colours = [], [], [], []
    for line in data.decode("ascii").splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        f32 = lambda w: struct.unpack("<f", struct.pack("<f", float(w)))[0]
        if words[0] == "v":
            verts.append(tuple(f32(w) for w in words[1:4]))
            if len(words) == 7:
                colours.append(tuple(int(round(float(w) * 255)) for w in words[4:7]))
            elif len(words) != 4:
                raise ValueError("a vertex of %d numbers" % (len(words) - 1))
        elif words[0] == "vn":
            norms.append(tuple(f32(w) for w in words[1:4]))
        elif words[0] == "f":
            corners = []
            for w in words[1:]:
                parts = w.split("/")
                v = int(parts[0]) - 1
                if len(parts) != 3 or int(parts[2]) - 1 != v:
                    raise ValueError("normal index differs from position index")
                corners.append(v)
            faces.append(tuple(corners))
    if len(norms) != len(verts):
        raise ValueError("normals and positions differ in number")
    if colours and len(colours) != len(verts):
        raise ValueError("some vertices have colours, others not")
    return verts, norms, faces, colours or None


def read_stl(data, merge=False):
    if data[:5] == b"solid":
        raise ValueError("text STL header")
    count, = struct.unpack_from("<I", data, 80)
    if len(data) != 84 + 50 * count:
        raise ValueError("size does not match the facet count")
    verts, norms, faces = [], [], []
    index = {}
    for k in range(count):
        values = struct.unpack_from("<12fH", data, 84 + 50 * k)
        normal = values[0:3]
        corners = []
        for c in range(3):
            position = values[3 + 3 * c:6 + 3 * c]
            if merge and position in index:
                corners.append(index[position])
                continue
            index[position] = len(verts)
            corners.append(len(verts))
            verts.append(position)
            norms.append(normal)
        faces.append(tuple(corners))
    return verts, norms, faces, None


def read_mesh(path, merge=False):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"ply\n"):
        return read_ply(data)
    if path.lower().endswith(".stl"):
        return read_stl(data, merge)
    return read_obj(data)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def summary(path):
    # STL facets share corners only by position: join equal ones.
    verts, norms, faces, colours = read_mesh(path, merge=True)
    facts = {"vertices": len(verts), "faces": len(faces), "coloured": int(colours is not None)}
    # Watertight and consistently wound: each directed edge once, and its
    # reverse once.
    directed = {}
    for f in faces:
        for i in range(3):
            edge = (f[i], f[(i + 1) % 3])
            directed[edge] = directed.get(edge, 0) + 1
    paired = all(n == 1 and directed.get((b, a), 0) == 1 for (a, b), n in directed.items())
    facts["watertight"] = int(bool(faces) and paired)
    edges = len({tuple(sorted(e)) for e in directed})
    facts["euler"] = len({v for f in faces for v in f}) - edges + len(faces)
    # Signed volume by the divergence theorem: positive when the faces wind
    # counter-clockwise seen from outside.
    volume = sum(dot(verts[a], cross(verts[b], verts[c])) for a, b, c in faces) / 6.0
    facts["volume"] = "%.6f" % volume
    # Vertex normals against the winding: how many faces have all three of
    # their vertex normals on the side that their counter-clockwise normal
    # points to, and how many vertex normals point away from the centroid.
    agree = 0
    for a, b, c in faces:
        n = cross(sub(verts[b], verts[a]), sub(verts[c], verts[a]))
        if all(dot(n, norms[v]) > 0 for v in (a, b, c)):
            agree += 1
    facts["faces_agreeing_with_normals"] = agree
    used = sorted({v for f in faces for v in f})
    centre = tuple(sum(verts[v][i] for v in used) / max(len(used), 1) for i in range(3))
    facts["normals_outward"] = sum(1 for v in used if dot(sub(verts[v], centre), norms[v]) > 0)
    facts["used_vertices"] = len(used)
    for axis, name in enumerate("xyz"):
        values = [verts[v][axis] for v in used] or [0.0]
        facts["min_" + name] = "%.6f" % min(values)
        facts["max_" + name] = "%.6f" % max(values)
    print(" ".join("%s=%s" % kv for kv in facts.items()))


def dump_colours(path, out):
    colours = read_mesh(path)[3] or []
    with open(out, "wb") as f:
        f.write(struct.pack("<i", len(colours)))
        for c in colours:
            f.write(struct.pack("<3B", *c))


def dump(path, out):
    verts, norms, faces, _ = read_mesh(path)
    with open(out, "wb") as f:
        f.write(struct.pack("<ii", len(verts), len(faces)))
        for p, n in zip(verts, norms):
            f.write(struct.pack("<6f", *(p + n)))
        for face in faces:
            f.write(struct.pack("<3i", *face))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "summary":
        summary(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "colours":
        dump_colours(sys.argv[2], sys.argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
