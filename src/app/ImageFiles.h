#pragma once
// Screen images as files: PNG through libpng with every row filter allowed
// (none, sub, up, average, Paeth; the encoder picks one per row) at zlib
// level 9, and BMP through QImage. Both are written through a temporary
// file and a rename, so a failed write keeps an older file of the name.
#include <string>

class QImage;

// The PNG bytes of the image (24-bit RGB; 8-bit grey for a grey-scale
// image). False, with a reason in error, when libpng fails.
bool EncodePng(const QImage& image, std::string& out, std::string* error = nullptr);
// Writes the image as a PNG file. False, with a reason in error.
bool WritePngFile(const std::string& path, const QImage& image, std::string* error = nullptr);
// Writes the image as a BMP file. False, with a reason in error.
bool WriteBmpFile(const std::string& path, const QImage& image, std::string* error = nullptr);
