/*
 * Converts between 8-bit RGB pixels and PNG bytes held in memory, and between RGB and
 * 5-bit-per-channel pixels. With libpng, EncodeRgb and DecodeRgb hand it callbacks that append to
 * or read from a string, and its errors jump back to a setjmp in the coder, which frees the libpng
 * structs and returns false. Without libpng both coders fail with a message, while the signature
 * test and pixel conversions work the same in either build.
 */
#include "tools/png_writer.h"

#include <cstring>

#include "common/pixel555.h"

#if ORVALE_HAVE_LIBPNG
#include <csetjmp>

#include <png.h>
#endif

namespace png_files {

bool HasSignature(const std::string& bytes) {
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // The length is tested first so that memcmp does not read past a short input.
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

#if ORVALE_HAVE_LIBPNG

bool Available() { return true; }

namespace {

struct ErrorSink {
    std::string message;
};

// libpng requires that its error handler does not return. The message is copied into the sink
// before the jump, because the coder needs it afterwards for *error.
void OnError(png_structp png, png_const_charp message) {
    ErrorSink* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    sink->message = message ? message : "unknown error";
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to standard error.
void OnWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void Flush(png_structp) {}

struct Reader {
    const std::string* bytes;
    size_t at;
};

// at never exceeds the size, so the subtraction cannot wrap, whereas at + length could. With 100
// bytes and at at 90, a request for 20 is more than the 10 left and ends in png_error, which does
// not return.
void TakeBytes(png_structp png, png_bytep data, png_size_t length) {
    Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->bytes->size() - reader->at) {
        png_error(png, "the file ends early");
    }
    std::memcpy(data, reader->bytes->data() + reader->at, length);
    reader->at += length;
}

}  // namespace

// Needs exactly width * height * 3 bytes, so 2 x 2 pixels take 12. *out is replaced only on
// success.
bool EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb, std::string* out, std::string* error) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) {
        *error = "picture size does not match its pixels";
        return false;
    }
    ErrorSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::string bytes;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // libpng errors after this point resume here with a nonzero value. bytes and rows are declared
    // above it so that they still exist after a jump and are released by the return. A failed info
    // allocation leaves the sink empty, hence the fallback message.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        *error = sink.message.empty() ? "out of memory" : sink.message;
        return false;
    }
    png_set_write_fn(png, &bytes, AppendBytes, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (int y = 0; y < height; ++y) {
        // libpng's row type is not const, but encoding only reads the pixels.
        rows[y] = const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    *out = std::move(bytes);
    return true;
}

bool DecodeRgb(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* rgb, std::string* error,
               int requiredWidth, int requiredHeight) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
        *error = "not a PNG picture";
        return false;
    }
    ErrorSink sink;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    Reader reader{&bytes, 0};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    // Also the landing place for the png_error calls in TakeBytes and below. The outputs are still
    // untouched then, since they are filled only after decoding ends.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        *error = sink.message.empty() ? "out of memory" : "broken PNG picture: " + sink.message;
        return false;
    }
    png_set_read_fn(png, &reader, TakeBytes);
    // Pictures far beyond any map are refused before memory is spent on them;
    // with a size required, from the header, whatever size it claims.
    png_uint_32 limit = requiredWidth > 0 ? 1000000 : 16384;
    png_set_user_limits(png, limit, limit);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    // requiredHeight counts only when requiredWidth is above 0.
    if (requiredWidth > 0 && (w != static_cast<png_uint_32>(requiredWidth) || h != static_cast<png_uint_32>(requiredHeight))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
        *error = "it is " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }
    int colourType = png_get_color_type(png, info);
    // These settings bring each PNG kind to three bytes per pixel and must precede
    // png_read_update_info, which works out the new row size. Expanding can turn transparency data
    // into an alpha channel, which the strip then removes. Grey is recognised by the file's own
    // colour type, read beforehand.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are w * 3 bytes apart, so a longer row would run into the next one
    // and past the buffer at the last.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3) {
        png_error(png, "unexpected pixel layout");
    }
    pixels.resize(static_cast<size_t>(w) * h * 3);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) {
        rows[y] = pixels.data() + static_cast<size_t>(y) * w * 3;
    }
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels is still refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *rgb = std::move(pixels);
    return true;
}

#else

bool Available() { return false; }

bool EncodeRgb(int, int, const std::vector<uint8_t>&, std::string*, std::string* error) {
    *error = "this build cannot write PNG pictures (it was made without libpng)";
    return false;
}

bool DecodeRgb(const std::string&, int*, int*, std::vector<uint8_t>*, std::string* error, int, int) {
    *error = "this build cannot read PNG pictures (it was made without libpng)";
    return false;
}

#endif

// The top value 31 becomes 248 | 7 = 255, so full brightness stays full, and 16 becomes 128 | 4 =
// 132.
std::vector<uint8_t> Widen555(const uint16_t* pixels, int count) {
    std::vector<uint8_t> rgb(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        uint32_t channel[3] = {Red555(p), Green555(p), Blue555(p)};
        for (int c = 0; c < 3; ++c) {
            rgb[static_cast<size_t>(i) * 3 + c] = static_cast<uint8_t>(Widen5(channel[c]));
        }
    }
    return rgb;
}

// Undoes Widen555 exactly, as widening leaves the top five bits alone: 132 goes back to 16. One or
// two bytes left over at the end are ignored.
std::vector<uint16_t> Narrow555(const std::vector<uint8_t>& rgb) {
    std::vector<uint16_t> pixels(rgb.size() / 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = Pack555(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    }
    return pixels;
}

}  // namespace png_files
