// A plain, slow second rendering of the viewer's rules, for whole-frame
// comparisons: every loop runs its full length, every row table is reset in
// full, every write is tested against the screen. It shares no code with
// src/view.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/vec3.h"
#include "common/triangle.h"

namespace reference {

const int kW = 320;
const int kH = 240;

struct Pt {
    int64_t x;
    int64_t y;
};

inline int64_t Floor16(int64_t v) {  // arithmetic shift right by 16
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

class Viewer {
public:
    std::vector<uint16_t>* frame = nullptr;
    const std::vector<uint16_t>* map = nullptr;
    int mode = 2;

    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Triangle> order;
    float m[9] = {};

    void SetMatrix(const float r[9]) { std::copy(r, r + 9, m); }

    void Pass() {
        std::vector<Vec3> tp(positions.size()), tn(normals.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            tp[i] = Turn(positions[i]);
            tn[i] = Turn(normals[i]);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](const Triangle& l, const Triangle& r) { return tp[l.a].z < tp[r.a].z; });
        for (const Triangle& t : order) {
            DrawOne(tp[t.a], tp[t.b], tp[t.c], tn[t.a], tn[t.b], tn[t.c]);
        }
    }

    // One triangle given in screen points, drawn in the current mode; the
    // face normal is used by the flat fill, the vertex normals by the others.
    void DrawScreen(const Pt s[3], const Vec3& face, const Vec3 vn[3]) {
        if (mode == 3) {
            for (int e = 0; e < 3; ++e) Line(s[e], s[(e + 1) % 3]);
        } else if (mode == 2) {
            Flat(s, face);
        } else if (mode == 1) {
            Smooth(s, vn);
        } else if (mode == 0 && map) {
            Texture(s, vn);
        }
    }

private:
    int64_t mn[kH], mx[kH], um[kH], uM[kH], vm[kH], vM[kH];
    float sm[kH], sM[kH];

    Vec3 Turn(const Vec3& p) const {
        Vec3 q;
        q.x = m[0] * p.x + m[3] * p.y + m[6] * p.z;
        q.y = m[1] * p.x + m[4] * p.y + m[7] * p.z;
        q.z = m[2] * p.x + m[5] * p.y + m[8] * p.z;
        return q;
    }

    void Put(int64_t x, int64_t y, uint16_t c) {
        if (x >= 0 && x < kW && y >= 0 && y < kH) {
            (*frame)[y * kW + x] = c;
        }
    }

    static bool ProjectOne(const Vec3& p, Pt& s) {
        if (!(p.z < 240.0f)) return false;
        double fx = std::nearbyint((double)p.x * 320.0 / ((double)p.z - 240.0));
        double fy = std::nearbyint((double)p.y * 320.0 / ((double)p.z - 240.0));
        if (std::fabs(fx) > 16000.0 || std::fabs(fy) > 16000.0) return false;
        s.x = (int64_t)fx + 160;
        s.y = (int64_t)fy + 120;
        return true;
    }

    static int Chan(double v) {
        double r = std::nearbyint(v);
        return r > 255.0 ? 255 : (int)r;
    }

    static uint16_t Colour(double i) {
        int r = Chan(128.0 * i + 64.0), g = Chan(255.0 * i + 64.0), b = Chan(128.0 * i + 64.0);
        return (uint16_t)(((r / 8) << 10) | ((g / 8) << 5) | (b / 8));
    }

    static float Light(const Vec3& n) {
        const float l = 0.57735026f;
        float i = n.x * l + n.y * l + n.z * l;
        return i < 0.0f ? 0.0f : i;
    }

    void DrawOne(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 n0, Vec3 n1, Vec3 n2) {
        Vec3 a = {p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
        Vec3 b = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        Vec3 n = {a.z * b.y - a.y * b.z, a.x * b.z - a.z * b.x, a.y * b.x - a.x * b.y};
        float len = (float)std::sqrt((double)(n.x * n.x + n.y * n.y + n.z * n.z));
        if (len == 0.0f) return;
        Vec3 u = {n.x / len, n.y / len, n.z / len};
        if (!(u.x * 0.0f + u.y * 0.0f + u.z * 1.0f >= 0.0f)) return;
        Pt s[3];
        if (!ProjectOne(p0, s[0]) || !ProjectOne(p1, s[1]) || !ProjectOne(p2, s[2])) return;
        Vec3 vn[3] = {n0, n1, n2};
        if (mode == 3) {
            for (int e = 0; e < 3; ++e) Line(s[e], s[(e + 1) % 3]);
        } else if (mode == 2) {
            Flat(s, u);
        } else if (mode == 1) {
            Smooth(s, vn);
        } else if (mode == 0 && map) {
            Texture(s, vn);
        }
    }

    void Line(Pt p, Pt q) {
        if ((p.y < 0 && q.y < 0) || (p.y > 239 && q.y > 239)) return;
        int64_t dx = std::llabs(p.x - q.x), dy = std::llabs(p.y - q.y);
        if (dx > dy) {
            if (p.x > q.x) return;
            int64_t step = (int64_t)((double)(q.y - p.y) / (double)(q.x - p.x) * 65536.0);
            int64_t y16 = p.y * 65536;
            for (int64_t x = p.x; x <= q.x; ++x) {
                Put(x, Floor16(y16), 0x7FFF);
                y16 += step;
            }
        } else {
            if (p.y > q.y) return;
            int64_t step = p.y == q.y ? 0 : (int64_t)((double)(q.x - p.x) / (double)(q.y - p.y) * 65536.0);
            int64_t x16 = p.x * 65536;
            for (int64_t y = p.y; y <= q.y; ++y) {
                Put(Floor16(x16), y, 0x7FFF);
                x16 += step;
            }
        }
    }

    // Integer division truncating toward zero, as 32-bit code divides.
    static int64_t Div(int64_t a, int64_t b) { return a / b; }

    void Edge(Pt p, Pt q) {
        if ((p.y < 0 && q.y < 0) || (p.y > 239 && q.y > 239)) return;
        if (p.y == q.y) {
            for (int64_t x : {p.x, q.x}) {
                mn[p.y] = std::min(mn[p.y], x);
                mx[p.y] = std::max(mx[p.y], x);
            }
            return;
        }
        if (p.y > q.y) std::swap(p, q);
        int64_t step = Div((q.x - p.x) * 65536, q.y - p.y);
        int64_t x16 = p.x * 65536;
        for (int64_t y = p.y; y <= q.y; ++y) {
            if (y >= 0 && y < kH) {
                mn[y] = std::min(mn[y], Floor16(x16));
                mx[y] = std::max(mx[y], Floor16(x16));
            }
            x16 += step;
        }
    }

    void Flat(const Pt s[3], Vec3 u) {
        for (int y = 0; y < kH; ++y) {
            mx[y] = -32768;
            mn[y] = 32767;
        }
        Edge(s[0], s[1]);
        Edge(s[1], s[2]);
        Edge(s[2], s[0]);
        uint16_t c = Colour(Light(u));
        for (int y = 0; y < kH; ++y) {
            int64_t lo = mn[y], hi = mx[y];
            if (lo >= 320 || hi <= 0) continue;
            lo = std::max<int64_t>(lo, 0);
            hi = std::min<int64_t>(hi, 319);
            for (int64_t x = lo; x < hi; ++x) Put(x, y, c);
        }
    }

    void SmoothEdge(Pt p, float ip, Pt q, float iq) {
        if ((p.y < 0 && q.y < 0) || (p.y > 239 && q.y > 239)) return;
        auto note = [&](int64_t y, int64_t x, float i) {
            if (x < mn[y]) {
                mn[y] = x;
                sm[y] = i;
            }
            if (x > mx[y]) {
                mx[y] = x;
                sM[y] = i;
            }
        };
        if (p.y == q.y) {
            note(p.y, p.x, ip);
            note(p.y, q.x, iq);
            return;
        }
        if (p.y > q.y) {
            std::swap(p, q);
            std::swap(ip, iq);
        }
        int64_t step = Div((q.x - p.x) * 65536, q.y - p.y);
        float istep = (iq - ip) / (float)(q.y - p.y);
        int64_t x16 = p.x * 65536;
        double i = ip;
        for (int64_t y = p.y; y <= q.y; ++y) {
            if (y >= 0 && y < kH) note(y, Floor16(x16), (float)i);
            x16 += step;
            i += istep;
        }
    }

    void Smooth(const Pt s[3], const Vec3 vn[3]) {
        for (int y = 0; y < kH; ++y) {
            mx[y] = 0;
            mn[y] = 320;
        }
        float i[3] = {Light(vn[0]), Light(vn[1]), Light(vn[2])};
        SmoothEdge(s[0], i[0], s[1], i[1]);
        SmoothEdge(s[1], i[1], s[2], i[2]);
        SmoothEdge(s[2], i[2], s[0], i[0]);
        for (int y = 0; y < kH; ++y) {
            int64_t lo = mn[y], hi = mx[y];
            if (lo >= 320 || hi <= 0) continue;
            int64_t count = hi - lo;
            if (count <= 0) continue;
            float step = (sM[y] - sm[y]) / (float)count;
            double v = sm[y];
            for (int64_t x = lo; x < hi; ++x) {
                if (x >= 0 && x <= 319) (*frame)[y * kW + x] = Colour(v);
                v += step;
            }
        }
    }

    void TextureEdge(Pt p, int64_t up, int64_t vp, Pt q, int64_t uq, int64_t vq) {
        if ((p.y < 0 && q.y < 0) || (p.y > 239 && q.y > 239)) return;
        auto note = [&](int64_t y, int64_t x, int64_t u, int64_t v) {
            if (x < mn[y]) {
                mn[y] = x;
                um[y] = u;
                vm[y] = v;
            }
            if (x > mx[y]) {
                mx[y] = x;
                uM[y] = u;
                vM[y] = v;
            }
        };
        if (p.y == q.y) {
            note(p.y, p.x, up, vp);
            note(p.y, q.x, uq, vq);
            return;
        }
        if (p.y > q.y) {
            std::swap(p, q);
            std::swap(up, uq);
            std::swap(vp, vq);
        }
        int64_t rows = q.y - p.y;
        int64_t xs = Div((q.x - p.x) * 65536, rows), us = Div((uq - up) * 65536, rows),
                vs = Div((vq - vp) * 65536, rows);
        int64_t x16 = p.x * 65536, u16 = up * 65536, v16 = vp * 65536;
        for (int64_t y = p.y; y < q.y; ++y) {
            if (y >= 0 && y < kH) note(y, x16 / 65536, Floor16(u16), Floor16(v16));
            x16 += xs;
            u16 += us;
            v16 += vs;
        }
    }

    void Texture(const Pt s[3], const Vec3 vn[3]) {
        for (int y = 0; y < kH; ++y) {
            mx[y] = -32768;
            mn[y] = 32767;
        }
        int64_t u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = (int64_t)std::nearbyint(128.0 * vn[k].x) + 127;
            v[k] = (int64_t)std::nearbyint(128.0 * vn[k].y) + 127;
        }
        TextureEdge(s[0], u[0], v[0], s[1], u[1], v[1]);
        TextureEdge(s[1], u[1], v[1], s[2], u[2], v[2]);
        TextureEdge(s[2], u[2], v[2], s[0], u[0], v[0]);
        for (int y = 0; y < kH; ++y) {
            int64_t lo = mn[y], hi = mx[y];
            if (lo >= 32767) continue;
            int64_t du = Div((uM[y] - um[y]) * 65536, hi - lo + 1);
            int64_t dv = Div((vM[y] - vm[y]) * 65536, hi - lo + 1);
            if (lo >= 320 || hi < 0) continue;
            if (hi > 319) hi = 319;
            int64_t u16 = um[y] * 65536, v16 = vm[y] * 65536;
            for (int64_t x = lo; x < hi; ++x) {
                uint16_t t = (*map)[(Floor16(v16) & 255) * 256 + (Floor16(u16) & 255)];
                (*frame)[y * kW + std::max<int64_t>(x, 0)] = t;
                u16 += du;
                v16 += dv;
            }
        }
    }
};

}  // namespace reference
