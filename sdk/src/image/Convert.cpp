// Pixel format conversion. Every convertible format is described by its row
// in PixelFormats.def (family, component order, bits, packing, colour
// matrix); the code below reads and writes formats by those properties.
// Conversions run through a 16-bit plane (grey or RGB) except for the direct
// paths: same format (copy) and 8-bit Bayer to 8-bit RGB/BGR(a) (demosaiced
// straight into the destination).
#include <algorithm>
#include <cmath>
#include <cstring>
#include "ImageInternal.h"

namespace Quorvane {
namespace img {
namespace {

// ---- component streams ------------------------------------------------------

void ReadComponents(const uint8_t* row, size_t count, uint32_t bits, Packing pk, uint16_t* out) {
    switch (pk) {
    case Packing::U8:
        for (size_t i = 0; i < count; ++i) out[i] = row[i];
        break;
    case Packing::U16: {
        // U16 reads little-endian byte pairs and masks them to the component depth, so at 12 bits
        // only the low 0x0FFF is kept.
        const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(row[2 * i] | (row[2 * i + 1] << 8)) & mask;
        break;
    }
    case Packing::LSBP: {
        const uint32_t mask = (1u << bits) - 1;
        for (size_t i = 0; i < count; ++i) {
            // Component i starts at bit i * bits, least significant bit first. At 10 bits,
            // component 3 starts at bit 30: byte 3, shift 6. Since 6 + 10 > 8, byte 4 is read too.
            // A following byte is read only when the component reaches into it.
            size_t bit = i * bits, byte = bit / 8;
            uint32_t shift = bit % 8;
            uint32_t v = row[byte];
            if (shift + bits > 8) v |= uint32_t(row[byte + 1]) << 8;
            if (shift + bits > 16) v |= uint32_t(row[byte + 2]) << 16;
            out[i] = static_cast<uint16_t>((v >> shift) & mask);
        }
        // Unpacks count components of the given depth from one row into 16-bit values; for
        // multi-component formats the callers pass count in components, not pixels.
        break;
    }
    case Packing::GIGE: {
        // Two pixels in three bytes: the high bits in bytes 0 and 2, the low
        // bits of both in byte 1 (first pixel in the low nibble).
        const uint32_t low = bits - 8, lowMask = (1u << low) - 1;
        for (size_t i = 0; i < count; i += 2) {
            const uint8_t* p = row + (i / 2) * 3;
            // Example at 12 bits: low is 4, so the bytes 0xAB 0x21 0xCD give 0xAB1 and 0xCD2. With
            // an odd count, only the first pixel of the last group is read.
            out[i] = static_cast<uint16_t>((p[0] << low) | (p[1] & lowMask));
            if (i + 1 < count) out[i + 1] = static_cast<uint16_t>((p[2] << low) | ((p[1] >> 4) & lowMask));
        }
        break;
    }
    default:
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Unsupported pixel packing.");
    }
}

void WriteComponents(uint8_t* row, size_t count, uint32_t bits, Packing pk, const uint16_t* in) {
    switch (pk) {
    case Packing::U8:
        // U8 keeps only the low 8 bits, so the values must already be at the destination depth.
        for (size_t i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(in[i]);
        break;
    case Packing::U16:
        for (size_t i = 0; i < count; ++i) {
            row[2 * i] = static_cast<uint8_t>(in[i]);
            row[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
        }
        break;
    case Packing::LSBP: {
        // The packed bytes are cleared first because each component is ORed in and shares bytes
        // with its neighbours.
        std::memset(row, 0, (count * bits + 7) / 8);
        for (size_t i = 0; i < count; ++i) {
            size_t bit = i * bits, byte = bit / 8;
            uint32_t v = uint32_t(in[i]) << (bit % 8);
            row[byte] |= static_cast<uint8_t>(v);
            // A higher byte is written only when the shifted value reaches it. For values within
            // the component depth, no byte past the packed row length is touched.
            if (v >> 8) row[byte + 1] |= static_cast<uint8_t>(v >> 8);
            if (v >> 16) row[byte + 2] |= static_cast<uint8_t>(v >> 16);
        }
        break;
    }
    case Packing::GIGE: {
        const uint32_t low = bits - 8, lowMask = (1u << low) - 1;
        for (size_t i = 0; i < count; i += 2) {
            uint8_t* p = row + (i / 2) * 3;
            // With an odd count, the missing partner counts as 0: byte 1 gets a zero high nibble
            // and byte 2 is not written.
            uint16_t a = in[i], b = i + 1 < count ? in[i + 1] : 0;
            p[0] = static_cast<uint8_t>(a >> low);
            p[1] = static_cast<uint8_t>((a & lowMask) | ((b & lowMask) << 4));
            if (i + 1 < count) p[2] = static_cast<uint8_t>(b >> low);
        }
        break;
    }
    default:
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Unsupported pixel packing.");
    }
}

// Changes depth by shifting, not by scaling the maximum. 4095 at 12 bits becomes 255 at 8 bits,
// but 255 at 8 bits becomes 4080 at 12 bits.
inline uint16_t Rescale(uint32_t v, int from, int to) {
    return static_cast<uint16_t>(to >= from ? v << (to - from) : v >> (from - to));
}

// Positions of R, G, B and alpha in an RGB-family order string ("BGRa").
struct RgbOrder {
    // n is the number of components per pixel, and a is -1 when the order has no alpha.
    int r, g, b, a, n;
};
RgbOrder OrderOf(const char* order) {
    // Letters that are not present keep position 0. Example: "BGRa" gives b 0, g 1, r 2, a 3 and n
    // 4.
    RgbOrder o{0, 0, 0, -1, static_cast<int>(std::strlen(order))};
    for (int i = 0; i < o.n; ++i) {
        switch (order[i]) {
        case 'R': o.r = i; break;
        case 'G': o.g = i; break;
        case 'B': o.b = i; break;
        case 'a': o.a = i; break;
        }
    }
    return o;
}

// ---- YUV --------------------------------------------------------------------

struct YuvMatrix {
    // kr and kb are the red and blue luma weights; green's weight is 1 - kr - kb.
    double kr, kb;
    bool limited;
};
YuvMatrix MatrixOf(Matrix m) {
    switch (m) {
    case Matrix::LIM709: return {0.2126, 0.0722, true};
    case Matrix::LIM601: return {0.299, 0.114, true};
    // Any other matrix value is treated as full range, with the same weights as LIM601.
    default: return {0.299, 0.114, false};
    }
}

// Rounds to nearest and saturates into 0..maxv, so out-of-gamut results of the matrices are
// clipped.
inline uint16_t Clamp(double v, uint32_t maxv) {
    if (v <= 0) return 0;
    if (v >= maxv) return static_cast<uint16_t>(maxv);
    return static_cast<uint16_t>(std::lround(v));
}

// Limited range at n bits: luma codes 16 to 235 and chroma codes 16 to 240,
// times 2^(n-8), stand for the full range 0 to 2^n - 1 of RGB.
void YuvToRgb(const YuvMatrix& m, int bits, uint32_t y, uint32_t u, uint32_t v, uint16_t* rgb) {
    // scale is 2^(bits-8), e.g. 4 at 10 bits, and mid is the chroma zero point (512 at 10 bits).
    const double maxv = double((1u << bits) - 1), scale = double(1u << (bits - 8)), mid = 128.0 * scale;
    double Y = y, Cb = double(u) - mid, Cr = double(v) - mid;
    if (m.limited) {
        // Stretches limited codes to full range: at 8 bits, luma 16 becomes 0 and luma 235 becomes
        // 255.
        Y = (Y - 16.0 * scale) * maxv / (219.0 * scale);
        Cb *= maxv / (224.0 * scale);
        Cr *= maxv / (224.0 * scale);
    }
    const double kg = 1.0 - m.kr - m.kb;
    double R = Y + 2.0 * (1.0 - m.kr) * Cr;
    double B = Y + 2.0 * (1.0 - m.kb) * Cb;
    // G is solved from Y = kr R + kg G + kb B, using the R and B just computed.
    double G = (Y - m.kr * R - m.kb * B) / kg;
    rgb[0] = Clamp(R, uint32_t(maxv));
    rgb[1] = Clamp(G, uint32_t(maxv));
    rgb[2] = Clamp(B, uint32_t(maxv));
}

// Inverse of YuvToRgb. The results stay unrounded and unclamped so that Encode can average chroma
// over a group before clamping.
void RgbToYuv(const YuvMatrix& m, int bits, const uint16_t* rgb, double& y, double& u, double& v) {
    const double maxv = double((1u << bits) - 1), scale = double(1u << (bits - 8)), mid = 128.0 * scale;
    const double kg = 1.0 - m.kr - m.kb;
    double Y = m.kr * rgb[0] + kg * rgb[1] + m.kb * rgb[2];
    double Cb = (rgb[2] - Y) / (2.0 * (1.0 - m.kb));
    double Cr = (rgb[0] - Y) / (2.0 * (1.0 - m.kr));
    if (m.limited) {
        Y = 16.0 * scale + Y * 219.0 * scale / maxv;
        Cb *= 224.0 * scale / maxv;
        Cr *= 224.0 * scale / maxv;
    }
    y = Y;
    u = Cb + mid;
    v = Cr + mid;
}

// Pixels per component group of a YUV order ("UYVY" holds two).
size_t PixelsPerGroup(const char* order) { return static_cast<size_t>(std::count(order, order + std::strlen(order), 'Y')); }

// ---- demosaicing ------------------------------------------------------------

enum Site : uint8_t { SITE_R, SITE_B, SITE_GR, SITE_GB };  // GR: green in a red row

// Colour at (x, y) of a Bayer pattern given by its first two letters.
struct Cfa {
    // Indexed by row parity * 2 + column parity, so the pattern repeats every two pixels in both
    // directions.
    Site site[4];  // [row parity * 2 + column parity]
    // The pattern names the first row's two colours; the second row holds
    // the same colours one place shifted, red and blue exchanged.
    explicit Cfa(const char* pattern) {
        auto swapRB = [](char ch) { return ch == 'R' ? 'B' : ch == 'B' ? 'R' : 'G'; };
        // Example "RG": c is R, G, G, B and redRow is 0, giving R and GR on even rows and GB and B
        // on odd rows. "GB" gives GB and B on even rows, R and GR on odd rows.
        const char c[4] = {pattern[0], pattern[1], swapRB(pattern[1]), swapRB(pattern[0])};
        const int redRow = (c[0] == 'R' || c[1] == 'R') ? 0 : 1;
        for (int i = 0; i < 4; ++i) {
            if (c[i] == 'R') site[i] = SITE_R;
            else if (c[i] == 'B') site[i] = SITE_B;
            else site[i] = (i / 2 == redRow) ? SITE_GR : SITE_GB;
        }
    }
    Site At(size_t x, size_t y) const { return site[(y & 1) * 2 + (x & 1)]; }
};

// Two pixels cover the widest reach below: the 5x5 neighbourhood of HQ_LINEAR and the second
// derivatives of the directional filters.
constexpr int kPad = 2;

// A plane with kPad mirrored pixels on every side (reflection about the edge
// pixel, which keeps the colour filter pattern).
template <class T>
struct Padded {
    size_t w, h, stride;
    std::vector<T> v;
    Padded(size_t w_, size_t h_) : w(w_), h(h_), stride(w_ + 2 * kPad), v((w_ + 2 * kPad) * (h_ + 2 * kPad)) {}
    // Row(y) points at pixel 0 of row y, so column offsets down to -kPad and rows -kPad..h-1+kPad
    // stay inside v.
    T* Row(size_t y) { return v.data() + (y + kPad) * stride + kPad; }
    const T* Row(size_t y) const { return v.data() + (y + kPad) * stride + kPad; }
    static size_t Mirror(long i, size_t n) {
        // Reflects without repeating the edge pixel: -1 maps to 1, -2 to 2 and n to n - 2, which
        // keeps parity. The loop handles planes narrower than the padding (n 2: -2 to 2 to 0). n 1
        // returns 0 directly, since reflecting would never land inside.
        if (n == 1) return 0;
        while (i < 0 || i >= long(n)) i = i < 0 ? -i : 2 * (long(n) - 1) - i;
        return size_t(i);
    }
    void MirrorEdges() {
        // Columns are mirrored first so that the whole padded rows copied next already carry their
        // side padding; this fills the corners.
        for (size_t y = 0; y < h; ++y) {
            T* r = Row(y);
            for (int k = 1; k <= kPad; ++k) {
                r[-k] = r[Mirror(-k, w)];
                r[w - 1 + k] = r[Mirror(long(w) - 1 + k, w)];
            }
        }
        for (int k = 1; k <= kPad; ++k) {
            std::memcpy(Row(0) - kPad - k * long(stride), Row(Mirror(-k, h)) - kPad, stride * sizeof(T));
            std::memcpy(Row(h - 1) - kPad + k * long(stride), Row(Mirror(long(h) - 1 + k, h)) - kPad, stride * sizeof(T));
        }
    }
};

// Where the demosaiced pixels go: interleaved, with channel offsets.
template <class T>
struct RgbOut {
    T* base;
    // step is the element distance between pixels, and r, g and b are the channel offsets inside a
    // pixel.
    size_t rowStride;  // in elements
    int step, r, g, b;
    T* Pixel(size_t x, size_t y) const { return base + y * rowStride + x * step; }
};

template <class T>
inline T ClampTo(int v, int maxv) {
    return static_cast<T>(v < 0 ? 0 : v > maxv ? maxv : v);
}

// Bilinear: each missing colour is the mean of its nearest samples.
template <class T, Site K0, Site K1>
void BilinearRow(const T* c, long s, size_t w, T* out, int step, int ro, int go, int bo) {
    // c points at pixel 0 of a row in a padded plane and s is its stride. Pixels alternate between
    // K0 and K1, and an odd width ends on K0.
    auto one = [&](const T* p, T* o, Site k) {
        int cen = p[0];
        // Rounded means of the cross neighbours, the diagonals, and the horizontal and vertical
        // pairs. Being means, they stay in range without clamping.
        int n4 = (p[-s] + p[s] + p[-1] + p[1] + 2) >> 2;
        int d4 = (p[-s - 1] + p[-s + 1] + p[s - 1] + p[s + 1] + 2) >> 2;
        int h2 = (p[-1] + p[1] + 1) >> 1;
        int v2 = (p[-s] + p[s] + 1) >> 1;
        switch (k) {
        case SITE_R: o[ro] = T(cen), o[go] = T(n4), o[bo] = T(d4); break;
        case SITE_B: o[bo] = T(cen), o[go] = T(n4), o[ro] = T(d4); break;
        // In a red row a green site has red to its left and right and blue above and below; in a
        // blue row it is the other way round.
        case SITE_GR: o[go] = T(cen), o[ro] = T(h2), o[bo] = T(v2); break;
        case SITE_GB: o[go] = T(cen), o[bo] = T(h2), o[ro] = T(v2); break;
        }
    };
    size_t x = 0;
    for (; x + 1 < w; x += 2) {
        one(c + x, out + x * step, K0);
        one(c + x + 1, out + (x + 1) * step, K1);
    }
    if (x < w) one(c + x, out + x * step, K0);
}

// High-quality linear interpolation (gradient-corrected 5x5 kernels).
template <class T, Site K0, Site K1>
void HQLinearRow(const T* c, long s, size_t w, T* out, int step, int ro, int go, int bo, int maxv) {
    auto one = [&](const T* p, T* o, Site k) {
        int cen = p[0];
        int n = p[-s], so = p[s], e = p[1], we = p[-1];
        int nn = p[-2 * s], ss = p[2 * s], ee = p[2], ww = p[-2];
        int diag = p[-s - 1] + p[-s + 1] + p[s - 1] + p[s + 1];
        int far4 = nn + ss + ee + ww;
        if (k == SITE_R || k == SITE_B) {
            // Each kernel's weights sum to 16, so a flat area keeps its value (for green at red: 8
            // + 16 - 8). The negative weights can overshoot, hence ClampTo.
            int g = (8 * cen + 4 * (n + so + e + we) - 2 * far4 + 8) >> 4;
            int other = (12 * cen - 3 * far4 + 4 * diag + 8) >> 4;
            o[go] = ClampTo<T>(g, maxv);
            o[k == SITE_R ? ro : bo] = T(cen);
            o[k == SITE_R ? bo : ro] = ClampTo<T>(other, maxv);
        } else {
            // hor estimates the colour of the row's horizontal neighbours and ver that of the
            // vertical ones. Both also sum to 16: 10 - 8 - 4 + 2 + 16.
            int hor = (10 * cen - 2 * diag - 2 * (ee + ww) + (nn + ss) + 8 * (e + we) + 8) >> 4;
            int ver = (10 * cen - 2 * diag - 2 * (nn + ss) + (ee + ww) + 8 * (n + so) + 8) >> 4;
            o[go] = T(cen);
            o[k == SITE_GR ? ro : bo] = ClampTo<T>(hor, maxv);
            o[k == SITE_GR ? bo : ro] = ClampTo<T>(ver, maxv);
        }
    };
    size_t x = 0;
    for (; x + 1 < w; x += 2) {
        one(c + x, out + x * step, K0);
        one(c + x + 1, out + (x + 1) * step, K1);
    }
    if (x < w) one(c + x, out + x * step, K0);
}

// Runs a row kernel with the row's two site kinds fixed at compile time.
#define QUOR_ROW_KERNEL(Name, Fn)                                                       \
    template <class T, Site K0, Site K1>                                                \
    struct Name {                                                                       \
        template <class... A>                                                           \
        static void Run(A... a) { Fn<T, K0, K1>(a...); }                                \
    };
// Wrapping each function template in a class template lets RunRow take it as a template template
// parameter.
QUOR_ROW_KERNEL(BilinearKernel, BilinearRow)
QUOR_ROW_KERNEL(HQLinearKernel, HQLinearRow)
#undef QUOR_ROW_KERNEL

// The row's first site fixes the second (red rows alternate R and green,
// blue rows B and green).
template <class T, template <class, Site, Site> class K, class... A>
void RunRow(Site first, A... a) {
    // first is the site at column 0 of the row.
    if (first == SITE_R) K<T, SITE_R, SITE_GR>::Run(a...);
    else if (first == SITE_GR) K<T, SITE_GR, SITE_R>::Run(a...);
    else if (first == SITE_B) K<T, SITE_B, SITE_GB>::Run(a...);
    else K<T, SITE_GB, SITE_B>::Run(a...);
}

// Nearest neighbour: the samples of the pixel's 2x2 cell; with avg the two
// greens are averaged.
template <class T>
void NearestNeighbour(const Padded<T>& in, const Cfa& cfa, const RgbOut<T>& out, bool avg) {
    for (size_t y = 0; y < in.h; ++y) {
        // cx and cy are the even-aligned corner of the pixel's 2x2 cell. With an odd width or
        // height, the cell's second column or row comes from the mirror padding, which repeats the
        // pattern.
        size_t cy = y & ~size_t(1);
        for (size_t x = 0; x < in.w; ++x) {
            size_t cx = x & ~size_t(1);
            int r = 0, b = 0, gSame = 0, gOther = 0;
            for (size_t dy = 0; dy < 2; ++dy) {
                const T* row = in.Row(cy + dy);  // the padding covers a last odd row
                for (size_t dx = 0; dx < 2; ++dx) {
                    int v = row[cx + dx];
                    Site s = cfa.At(cx + dx, cy + dy);
                    if (s == SITE_R) r = v;
                    else if (s == SITE_B) b = v;
                    else if (cy + dy == y) gSame = v;
                    else gOther = v;
                }
            }
            T* o = out.Pixel(x, y);
            o[out.r] = T(r);
            o[out.b] = T(b);
            // With avg, greens 100 and 103 give (100 + 103 + 1) / 2 = 102.
            o[out.g] = T(avg ? (gSame + gOther + 1) / 2 : gSame);
        }
    }
}

// Green by direction, then red and blue by bilinear colour differences.
// EDGE_SENSING takes the direction of the smaller gradient; DIRECTIONAL_FILTER
// also corrects each estimate by the centre's second derivative;
// WEIGHTED_DIRECTIONAL_FILTER blends both corrected estimates by gradient.
template <class T>
void Directional(const Padded<T>& in, const Cfa& cfa, const RgbOut<T>& out, ColorProcessingAlgorithm alg, int maxv) {
    const long s = static_cast<long>(in.stride);
    // The first pass fills a whole green plane: raw at green sites, estimated at red and blue
    // sites.
    Padded<int> g(in.w, in.h);
    for (size_t y = 0; y < in.h; ++y) {
        const T* c = in.Row(y);
        int* gr = g.Row(y);
        for (size_t x = 0; x < in.w; ++x) {
            Site k = cfa.At(x, y);
            const T* p = c + x;
            if (k == SITE_GR || k == SITE_GB) {
                gr[x] = p[0];
                continue;
            }
            // Estimates in quarter units: the mean of the two neighbours, and
            // for the filters the centre's second derivative as correction.
            int gh = std::abs(int(p[-1]) - int(p[1])), gv = std::abs(int(p[-s]) - int(p[s]));
            int eh = 2 * (p[-1] + p[1]), ev = 2 * (p[-s] + p[s]);
            if (alg != EDGE_SENSING) {
                int lh = 2 * p[0] - p[-2] - p[2], lv = 2 * p[0] - p[-2 * s] - p[2 * s];
                eh += lh;
                ev += lv;
                gh += std::abs(lh);
                gv += std::abs(lv);
            }
            int est;
            if (alg == WEIGHTED_DIRECTIONAL_FILTER) {
                // Each direction is weighted by 1 / (1 + gradient), so the flatter direction
                // dominates smoothly instead of winning outright.
                double wh = 1.0 / (1.0 + gh), wv = 1.0 / (1.0 + gv);
                est = static_cast<int>(std::lround((wh * eh + wv * ev) / (wh + wv)));
            } else {
                // EDGE_SENSING example: left 100, right 120, up 50 and down 200 give gh 20 and gv
                // 150. So eh = 440 wins and green is (440 + 2) >> 2 = 110. Equal gradients average
                // both estimates.
                est = gh < gv ? eh : gv < gh ? ev : (eh + ev + 1) / 2;
            }
            gr[x] = std::clamp((est + 2) >> 2, 0, maxv);
        }
    }
    // Mirroring g lets the colour-difference pass read green at neighbours beyond the image edges.
    g.MirrorEdges();
    const long gs = static_cast<long>(g.stride);
    for (size_t y = 0; y < in.h; ++y) {
        const T* c = in.Row(y);
        const int* gr = g.Row(y);
        for (size_t x = 0; x < in.w; ++x) {
            Site k = cfa.At(x, y);
            const T* p = c + x;
            const int* q = gr + x;
            // Differences of the raw sample and green at neighbour offsets.
            auto d = [&](long dx, long dy) { return int(p[dy * s + dx]) - q[dy * gs + dx]; };
            int G = q[0], R, B;
            switch (k) {
            case SITE_R:
                R = p[0];
                // At a red site the diagonal neighbours are blue, so B is green plus the mean of
                // four B - G differences. The integer division truncates toward zero.
                B = G + (d(-1, -1) + d(1, -1) + d(-1, 1) + d(1, 1)) / 4;
                break;
            case SITE_B:
                B = p[0];
                R = G + (d(-1, -1) + d(1, -1) + d(-1, 1) + d(1, 1)) / 4;
                break;
            case SITE_GR:
                // A green site in a red row has red left and right and blue above and below.
                R = G + (d(-1, 0) + d(1, 0)) / 2;
                B = G + (d(0, -1) + d(0, 1)) / 2;
                break;
            default:
                B = G + (d(-1, 0) + d(1, 0)) / 2;
                R = G + (d(0, -1) + d(0, 1)) / 2;
                break;
            }
            T* o = out.Pixel(x, y);
            o[out.r] = ClampTo<T>(R, maxv);
            o[out.g] = ClampTo<T>(G, maxv);
            o[out.b] = ClampTo<T>(B, maxv);
        }
    }
}

// Median of nine values by a fixed exchange network, without branches.
inline int Median9(int p0, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8) {
    // Nineteen compare-exchanges leave the median of the nine values in p4.
    auto x = [](int& a, int& b) {
        const int lo = std::min(a, b), hi = std::max(a, b);
        a = lo;
        b = hi;
    };
    x(p1, p2), x(p4, p5), x(p7, p8), x(p0, p1), x(p3, p4), x(p6, p7), x(p1, p2), x(p4, p5), x(p7, p8);
    x(p0, p3), x(p5, p8), x(p4, p7), x(p3, p6), x(p1, p4), x(p2, p5), x(p4, p7), x(p4, p2), x(p6, p4);
    x(p4, p2);
    return p4;
}

// RIGOROUS: the weighted directional result, then the colour differences
// (R-G, B-G) median-filtered over 3x3 and the missing colours rebuilt from
// them, which removes most false colours at edges. Raw samples stay.
template <class T>
void Rigorous(const Padded<T>& in, const Cfa& cfa, const RgbOut<T>& out, int maxv) {
    const size_t w = in.w, h = in.h;
    // A tightly packed RGB scratch image, three elements per pixel, filled by the weighted
    // directional result.
    std::vector<T> rgb(3 * w * h);
    Directional(in, cfa, RgbOut<T>{rgb.data(), 3 * w, 3, 0, 1, 2}, WEIGHTED_DIRECTIONAL_FILTER, maxv);
    Padded<int> diff[2] = {Padded<int>(w, h), Padded<int>(w, h)};
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const T* c = &rgb[3 * (y * w + x)];
            diff[0].Row(y)[x] = int(c[0]) - int(c[1]);
            diff[1].Row(y)[x] = int(c[2]) - int(c[1]);
        }
    // Mirrored so that the 3x3 median has neighbours at the image edges.
    diff[0].MirrorEdges();
    diff[1].MirrorEdges();
    auto median = [&](const Padded<int>& d, size_t x, size_t y) {
        const long s = static_cast<long>(d.stride);
        const int* p = d.Row(y) + x;
        return Median9(p[-s - 1], p[-s], p[-s + 1], p[-1], p[0], p[1], p[s - 1], p[s], p[s + 1]);
    };
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const T* c = &rgb[3 * (y * w + x)];
            const int g = c[1];
            const Site k = cfa.At(x, y);
            // Red and blue samples stay where the site holds them, and green comes from the
            // directional pass everywhere.
            int r = k == SITE_R ? int(c[0]) : g + median(diff[0], x, y);
            int b = k == SITE_B ? int(c[2]) : g + median(diff[1], x, y);
            T* o = out.Pixel(x, y);
            o[out.r] = ClampTo<T>(r, maxv);
            o[out.g] = T(g);
            o[out.b] = ClampTo<T>(b, maxv);
        }
}

template <class T>
void Demosaic(const Padded<T>& in, const Cfa& cfa, ColorProcessingAlgorithm alg, int maxv, const RgbOut<T>& out) {
    // BILINEAR and HQ_LINEAR run row by row, with kernels chosen by the site at column 0. The
    // other algorithms walk the whole plane themselves, and an unknown algorithm throws.
    const long s = static_cast<long>(in.stride);
    switch (alg) {
    case BILINEAR:
        for (size_t y = 0; y < in.h; ++y)
            RunRow<T, BilinearKernel>(cfa.At(0, y), in.Row(y), s, in.w, out.Pixel(0, y), out.step,
                                      out.r, out.g, out.b);
        break;
    case HQ_LINEAR:
        for (size_t y = 0; y < in.h; ++y)
            RunRow<T, HQLinearKernel>(cfa.At(0, y), in.Row(y), s, in.w, out.Pixel(0, y), out.step,
                                      out.r, out.g, out.b, maxv);
        break;
    case NEAREST_NEIGHBOR:
    case NEAREST_NEIGHBOR_AVG:
        NearestNeighbour(in, cfa, out, alg == NEAREST_NEIGHBOR_AVG);
        break;
    case EDGE_SENSING:
    case DIRECTIONAL_FILTER:
    case WEIGHTED_DIRECTIONAL_FILTER:
        Directional(in, cfa, out, alg, maxv);
        break;
    case RIGOROUS:
        Rigorous(in, cfa, out, maxv);
        break;
    default:
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "The colour processing algorithm is not available.");
    }
}

// Reads a Bayer (or mono) image into a padded plane of samples.
template <class T>
Padded<T> ReadPadded(const ImageData& src) {
    const PixelFormatInfo& info = src.Info();
    Padded<T> p(src.width, src.height);
    std::vector<uint16_t> row(src.width);
    const size_t stride = src.Stride();
    for (size_t y = 0; y < src.height; ++y) {
        const uint8_t* in = src.data + y * stride;
        T* o = p.Row(y);
        // Unpacked 8-bit rows are copied as they are; everything else is unpacked to 16 bits and
        // narrowed to T.
        if (sizeof(T) == 1 && info.packing == Packing::U8) {
            std::memcpy(o, in, src.width);
        } else {
            ReadComponents(in, src.width, info.componentBits, info.packing, row.data());
            for (size_t x = 0; x < src.width; ++x) o[x] = static_cast<T>(row[x]);
        }
    }
    // The padding is filled only after all rows are read, since mirroring reads rows at both ends.
    p.MirrorEdges();
    return p;
}

bool NeedsDemosaic(ColorProcessingAlgorithm alg) { return alg != NO_COLOR_PROCESSING; }

} // namespace

// Produces 16-bit samples at the source component depth (raised to 8 below 8 bits). Mono and
// undemosaiced Bayer give one channel; every other family gives three, in R, G, B order.
Plane Decode(const ImageData& src, ColorProcessingAlgorithm algorithm) {
    const PixelFormatInfo& info = src.Info();
    if (!src.data) QUOR_THROW(QUORVANE_ERR_NO_DATA, "The image holds no data.");
    Plane p;
    p.width = src.width;
    p.height = src.height;
    p.bits = static_cast<int>(info.componentBits);
    const size_t stride = src.Stride();
    const size_t w = src.width;
    switch (info.family) {
    case Family::MONO: {
        p.channels = 1;
        p.v.resize(w * src.height);
        for (size_t y = 0; y < src.height; ++y)
            ReadComponents(src.data + y * stride, w, info.componentBits, info.packing, p.v.data() + y * w);
        if (p.bits < 8) {  // Mono1p..Mono4p widen to 8 bits
            // Scales by the maximum so that full white stays full white: at 4 bits, 15 becomes 255
            // and 8 becomes 136.
            for (uint16_t& v : p.v) v = static_cast<uint16_t>(v * 255 / ((1u << p.bits) - 1));
            p.bits = 8;
        }
        break;
    }
    case Family::BAYER: {
        ColorProcessingAlgorithm alg = ResolveAlgorithm(algorithm);
        // Without demosaicing, the raw mosaic is kept as a single-channel plane.
        if (!NeedsDemosaic(alg)) {
            p.channels = 1;
            p.v.resize(w * src.height);
            for (size_t y = 0; y < src.height; ++y)
                ReadComponents(src.data + y * stride, w, info.componentBits, info.packing, p.v.data() + y * w);
            break;
        }
        p.channels = 3;
        p.v.resize(3 * w * src.height);
        Padded<uint16_t> in = ReadPadded<uint16_t>(src);
        // The maximum is that of the source depth, e.g. 4095 for 12-bit data, so the results stay
        // at the source depth.
        Demosaic(in, Cfa(info.order), alg, int((1u << info.componentBits) - 1),
                 RgbOut<uint16_t>{p.v.data(), 3 * w, 3, 0, 1, 2});
        break;
    }
    case Family::RGB: {
        RgbOrder o = OrderOf(info.order);
        p.channels = 3;
        p.v.resize(3 * w * src.height);
        // Each row is read as w * n components, and any alpha component is dropped.
        std::vector<uint16_t> row(w * o.n);
        for (size_t y = 0; y < src.height; ++y) {
            ReadComponents(src.data + y * stride, w * o.n, info.componentBits, info.packing, row.data());
            uint16_t* out = p.v.data() + 3 * w * y;
            for (size_t x = 0; x < w; ++x) {
                out[3 * x] = row[x * o.n + o.r];
                out[3 * x + 1] = row[x * o.n + o.g];
                out[3 * x + 2] = row[x * o.n + o.b];
            }
        }
        break;
    }
    case Family::YUV: {
        // A group of glen components carries ppg pixels that share one U and one V: "UYVY" has
        // glen 4 and ppg 2. The width must be a whole number of groups.
        const size_t ppg = PixelsPerGroup(info.order), glen = std::strlen(info.order);
        if (w % ppg) QUOR_THROW(QUORVANE_ERR_IM_CONVERT, "The image width does not fit the chroma subsampling.");
        const YuvMatrix m = MatrixOf(info.matrix);
        p.channels = 3;
        p.v.resize(3 * w * src.height);
        std::vector<uint16_t> row(w / ppg * glen);
        for (size_t y = 0; y < src.height; ++y) {
            ReadComponents(src.data + y * stride, row.size(), info.componentBits, info.packing, row.data());
            uint16_t* out = p.v.data() + 3 * w * y;
            for (size_t g = 0; g < w / ppg; ++g) {
                const uint16_t* c = row.data() + g * glen;
                uint32_t u = 0, v = 0;
                size_t px = g * ppg;
                for (size_t i = 0; i < glen; ++i) {
                    if (info.order[i] == 'U') u = c[i];
                    else if (info.order[i] == 'V') v = c[i];
                }
                // Each Y in the order becomes the next pixel, and every pixel of the group gets
                // the same U and V.
                for (size_t i = 0; i < glen; ++i)
                    if (info.order[i] == 'Y') YuvToRgb(m, p.bits, c[i], u, v, out + 3 * px++);
            }
        }
        break;
    }
    default:
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Conversion from this pixel format is not supported.");
    }
    return p;
}

namespace {

// Writes a plane into an image of a (convertible) destination format.
void Encode(const Plane& p, ImageData& dst) {
    const PixelFormatInfo& info = dst.Info();
    const int to = static_cast<int>(info.componentBits);
    const size_t w = p.width, stride = dst.Stride();
    const uint32_t maxIn = (1u << p.bits) - 1;
    // Luma is the rounded 0.299/0.587/0.114 weighting, capped at the plane maximum. Pure red 255
    // gives (299 * 255 + 500) / 1000 = 76. A single-channel plane is used as it is.
    auto luma = [&](size_t i) -> uint32_t {
        if (p.channels == 1) return p.v[i];
        const uint16_t* c = &p.v[3 * i];
        return std::min<uint32_t>(maxIn, (299u * c[0] + 587u * c[1] + 114u * c[2] + 500u) / 1000u);
    };
    // A single-channel plane supplies its one value for all three channels.
    auto chan = [&](size_t i, int c) -> uint32_t { return p.channels == 1 ? p.v[i] : p.v[3 * i + c]; };
    switch (info.family) {
    case Family::MONO: {
        // Mono destinations below 8 bits are rejected.
        if (to < 8) QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Conversion to this pixel format is not supported.");
        std::vector<uint16_t> row(w);
        for (size_t y = 0; y < p.height; ++y) {
            for (size_t x = 0; x < w; ++x) row[x] = Rescale(luma(y * w + x), p.bits, to);
            WriteComponents(dst.data + y * stride, w, to, info.packing, row.data());
        }
        break;
    }
    case Family::BAYER: {
        // Re-mosaicing takes, at each site, the matching channel of an RGB plane; a single-channel
        // plane is rejected.
        if (p.channels != 3) QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Conversion to this Bayer pattern is not supported.");
        Cfa cfa(info.order);
        std::vector<uint16_t> row(w);
        for (size_t y = 0; y < p.height; ++y) {
            for (size_t x = 0; x < w; ++x) {
                Site s = cfa.At(x, y);
                int c = s == SITE_R ? 0 : s == SITE_B ? 2 : 1;
                row[x] = Rescale(chan(y * w + x, c), p.bits, to);
            }
            WriteComponents(dst.data + y * stride, w, to, info.packing, row.data());
        }
        break;
    }
    case Family::RGB: {
        RgbOrder o = OrderOf(info.order);
        std::vector<uint16_t> row(w * o.n);
        // Alpha is written fully opaque at the destination depth, e.g. 255 at 8 bits.
        const uint16_t alpha = static_cast<uint16_t>((1u << to) - 1);
        for (size_t y = 0; y < p.height; ++y) {
            for (size_t x = 0; x < w; ++x) {
                uint16_t* c = row.data() + x * o.n;
                c[o.r] = Rescale(chan(y * w + x, 0), p.bits, to);
                c[o.g] = Rescale(chan(y * w + x, 1), p.bits, to);
                c[o.b] = Rescale(chan(y * w + x, 2), p.bits, to);
                if (o.a >= 0) c[o.a] = alpha;
            }
            WriteComponents(dst.data + y * stride, w * o.n, to, info.packing, row.data());
        }
        break;
    }
    case Family::YUV: {
        const size_t ppg = PixelsPerGroup(info.order), glen = std::strlen(info.order);
        if (w % ppg) QUOR_THROW(QUORVANE_ERR_IM_CONVERT, "The image width does not fit the chroma subsampling.");
        const YuvMatrix m = MatrixOf(info.matrix);
        const uint32_t maxOut = (1u << to) - 1;
        std::vector<uint16_t> row(w / ppg * glen);
        for (size_t y = 0; y < p.height; ++y) {
            for (size_t g = 0; g < w / ppg; ++g) {
                double ys[4], u = 0, v = 0;
                for (size_t k = 0; k < ppg; ++k) {
                    size_t i = y * w + g * ppg + k;
                    uint16_t rgb[3];
                    // Each pixel is rescaled to the destination depth before the matrix, so the
                    // YUV codes come out at that depth.
                    for (int c = 0; c < 3; ++c) rgb[c] = Rescale(chan(i, c), p.bits, to);
                    double yy, uu, vv;
                    RgbToYuv(m, to, rgb, yy, uu, vv);
                    ys[k] = yy;
                    u += uu;
                    v += vv;
                }
                uint16_t* c = row.data() + g * glen;
                size_t k = 0;
                for (size_t i = 0; i < glen; ++i) {
                    // Luma stays per pixel, while U and V are the mean over the group's ppg
                    // pixels.
                    if (info.order[i] == 'Y') c[i] = Clamp(ys[k++], maxOut);
                    else c[i] = Clamp((info.order[i] == 'U' ? u : v) / double(ppg), maxOut);
                }
            }
            WriteComponents(dst.data + y * stride, row.size(), to, info.packing, row.data());
        }
        break;
    }
    default:
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Conversion to this pixel format is not supported.");
    }
}

bool IsConvertible(Family f) { return f == Family::MONO || f == Family::BAYER || f == Family::RGB || f == Family::YUV; }

} // namespace

void ConvertInto(const ImageData& src, ImageData& dst, ColorProcessingAlgorithm algorithm) {
    const PixelFormatInfo& from = src.Info();
    const PixelFormatInfo& to = dst.Info();
    // Same format: copy the rows (the destination has no padding).
    if (src.pixelFormat == dst.pixelFormat) {
        // Source rows are stride bytes apart, but destination rows are packed at exactly rowBytes.
        const size_t rowBytes = RowBytes(from, src.width), stride = src.Stride();
        for (size_t y = 0; y < src.height; ++y) std::memcpy(dst.data + y * rowBytes, src.data + y * stride, rowBytes);
        return;
    }
    if (!IsConvertible(from.family) || !IsConvertible(to.family))
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Conversion between these pixel formats is not supported.");
    ColorProcessingAlgorithm alg = ResolveAlgorithm(algorithm);
    if (from.family == Family::BAYER && to.family == Family::BAYER) {
        // Another depth or packing of the same pattern: keep the raw samples.
        if (std::strcmp(from.order, to.order) != 0)
            QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Conversion between Bayer patterns is not supported.");
        Plane raw = Decode(src, NO_COLOR_PROCESSING);
        const size_t w = raw.width, stride = dst.Stride();
        std::vector<uint16_t> row(w);
        for (size_t y = 0; y < raw.height; ++y) {
            // Each raw sample changes depth by shifting, e.g. 12-bit 4095 to 8-bit 255, and is
            // then repacked in the destination packing.
            for (size_t x = 0; x < w; ++x) row[x] = Rescale(raw.v[y * w + x], raw.bits, int(to.componentBits));
            WriteComponents(dst.data + y * stride, w, to.componentBits, to.packing, row.data());
        }
        return;
    }
    // Direct path: 8-bit Bayer into 8-bit RGB, BGR, RGBa or BGRa.
    if (from.family == Family::BAYER && from.packing == Packing::U8 && to.family == Family::RGB &&
        to.packing == Packing::U8 && NeedsDemosaic(alg)) {
        RgbOrder o = OrderOf(to.order);
        Padded<uint8_t> in = ReadPadded<uint8_t>(src);
        const size_t stride = dst.Stride();
        // Demosaics straight into the destination with its pixel step and channel offsets.
        // dst.Stride() serves as the element stride because the elements are bytes.
        Demosaic(in, Cfa(from.order), alg, 255,
                 RgbOut<uint8_t>{dst.data, stride, o.n, o.r, o.g, o.b});
        // The demosaic writes only R, G and B, so alpha is filled with 255 afterwards.
        if (o.a >= 0)
            for (size_t y = 0; y < dst.height; ++y)
                for (size_t x = 0; x < dst.width; ++x) dst.data[y * stride + x * o.n + o.a] = 255;
        return;
    }
    // Every other pair goes through Decode into a 16-bit plane and Encode out of it.
    Encode(Decode(src, alg), dst);
}

} // namespace img
} // namespace Quorvane
