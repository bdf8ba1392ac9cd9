/*
 * Encodes an image completely in memory, as PNG through libpng or as BMP through QImage, and only
 * then hands the bytes to WriteFileAtomic. An image that cannot be encoded therefore never gets as
 * far as the file. libpng writes and reports errors through the callbacks at the top, and an error
 * jumps back into EncodePng.
 */
#include "app/ImageFiles.h"

#include <QBuffer>
#include <QImage>

#include <png.h>

#include <cstring>
#include <vector>

#include "platform/SafeFile.h"

namespace {

struct TPngSink {
  std::string* Out;
};

// libpng delivers the stream in pieces; each is appended to the caller's string.
void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
  sink->Out->append(reinterpret_cast<const char*>(data), length);
}

void FlushSink(png_structp) {}

// libpng reports through longjmp; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
  // The error pointer is the string given to png_create_write_struct. libpng does not allow an
  // error handler to return, hence the jump.
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  if (why) *why = message ? message : "PNG encoder error";
  png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to the error output.
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const QImage& source, std::string& out, std::string* error) {
  out.clear();
  if (source.isNull()) {
    if (error) *error = "empty image";
    return false;
  }
  // One-bit images are widened to 8-bit grey; every other format, palettes included, becomes RGB,
  // which drops an alpha channel.
  const bool grey = source.format() == QImage::Format_Grayscale8 || source.format() == QImage::Format_Mono ||
                    source.format() == QImage::Format_MonoLSB;
  const QImage image = grey ? source.convertToFormat(QImage::Format_Grayscale8)
                            : source.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  std::string why;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, OnPngError, OnPngWarning);
  if (!png) {
    if (error) *error = "PNG encoder cannot be created";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  TPngSink sink{&out};
  // Locals written after setjmp and read after a longjmp are volatile or
  // set before it; the rows are plain pointers into the image.
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  // Row pointers are needed because Qt pads each line to a multiple of four bytes: 5 RGB pixels
  // take 15 bytes in a line of 16.
  for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image.constScanLine(y));
  // An error in any libpng call below lands here a second time, with setjmp returning non-zero.
  // The partly written output is cleared, so the caller never sees a truncated PNG.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    if (error) *error = why.empty() ? "PNG encoder error" : why;
    return false;
  }
  png_set_write_fn(png, &sink, WriteToSink, FlushSink);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  png_set_compression_level(png, 9);
  png_set_compression_buffer_size(png, 1u << 17);
  // A first guess that saves reallocations, not a limit: 800 x 600 reserves 61024 bytes.
  out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) / 8 + 1024);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePngFile(const std::string& path, const QImage& image, std::string* error) {
  std::string data;
  if (!EncodePng(image, data, error)) return false;
  return ovra::platform::WriteFileAtomic(path, data, error);
}

bool WriteBmpFile(const std::string& path, const QImage& image, std::string* error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Null is tested first, so such an image never reaches the encoder.
  if (image.isNull() || !image.save(&buffer, "BMP")) {
    if (error) *error = "the image cannot be encoded as BMP";
    return false;
  }
  return ovra::platform::WriteFileAtomic(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                         error);
}
