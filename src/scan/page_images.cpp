#include "scan/page_images.h"

#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vornake::scan {

namespace {

/// The resolution PDF pages are rendered at.
constexpr double kPdfDpi = 300;

constexpr const char* kNotAnImage = "not an image (PNG, JPEG, TIFF, PNM or PDF)";

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

/// The first bytes of the file; fails in the system's words.
std::string Head(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw PageTrouble(std::strerror(errno));
  char bytes[8] = {};
  const size_t got = std::fread(bytes, 1, sizeof bytes, file);
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error) throw PageTrouble(std::strerror(error));
  return std::string(bytes, got);
}

bool IsPdf(const std::string& head) {
  return head.rfind("%PDF", 0) == 0;
}

std::unique_ptr<poppler::document> OpenPdf(const std::string& path) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document) throw PageTrouble("cannot be read as a PDF");
  if (document->is_locked()) throw PageTrouble("a PDF locked by a password");
  return document;
}

bool IsTiff(l_int32 format) {
  return format == IFF_TIFF || format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE ||
         format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_LZW ||
         format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG;
}

l_int32 FormatOf(const std::string& path) {
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormat(path.c_str(), &format) != 0) format = IFF_UNKNOWN;
  switch (format) {
    case IFF_PNG:
    case IFF_JFIF_JPEG:
    case IFF_PNM:
    case IFF_BMP:
      return format;
    default:
      if (IsTiff(format)) return format;
      throw PageTrouble(kNotAnImage);
  }
}

GreyImage FromPix(Pix* read) {
  if (!read) throw PageTrouble("cannot be read as an image");
  PixPtr owned(read);
  PixPtr grey(pixConvertTo8(read, 0));
  if (!grey) throw PageTrouble("cannot be read as an image");
  GreyImage image;
  image.width = pixGetWidth(grey.get());
  image.height = pixGetHeight(grey.get());
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  const l_uint32* data = pixGetData(grey.get());
  const l_int32 wpl = pixGetWpl(grey.get());
  for (int y = 0; y < image.height; ++y) {
    const l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < image.width; ++x)
      image.pixels[static_cast<size_t>(y) * image.width + x] = GET_DATA_BYTE(row, x);
  }
  // A grey map may hold its levels reversed or in any order: take them through it.
  if (PIXCMAP* map = pixGetColormap(grey.get())) {
    std::vector<unsigned char> levels(256);
    for (int i = 0; i < 256; ++i) {
      l_int32 r = i, g = i, b = i;
      if (i < pixcmapGetCount(map)) pixcmapGetColor(map, i, &r, &g, &b);
      levels[i] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
    }
    for (unsigned char& p : image.pixels) p = levels[p];
  }
  return image;
}

GreyImage RenderPdfPage(const std::string& path, size_t index) {
  const std::unique_ptr<poppler::document> document = OpenPdf(path);
  const std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(index)));
  if (!page) throw PageTrouble("cannot be read as a PDF");
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_gray8);
  const poppler::image rendered = renderer.render_page(page.get(), kPdfDpi, kPdfDpi);
  if (!rendered.is_valid()) throw PageTrouble("cannot be rendered");
  GreyImage image;
  image.width = rendered.width();
  image.height = rendered.height();
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  const char* data = rendered.const_data();
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(&image.pixels[static_cast<size_t>(y) * image.width],
                data + static_cast<size_t>(y) * rendered.bytes_per_row(), image.width);
  }
  return image;
}

}  // namespace

FilePageImages::FilePageImages() {
  // Failures are told by what the calls return, in this program's words.
  setMsgSeverity(L_SEVERITY_NONE);
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
}

size_t FilePageImages::PageCount(const std::string& path) {
  if (IsPdf(Head(path))) {
    const int pages = OpenPdf(path)->pages();
    if (pages <= 0) throw PageTrouble("a PDF with no pages");
    return static_cast<size_t>(pages);
  }
  if (!IsTiff(FormatOf(path))) return 1;
  std::FILE* file = fopenReadStream(path.c_str());
  if (!file) throw PageTrouble(std::strerror(errno));
  l_int32 count = 0;
  const bool failed = tiffGetCount(file, &count) != 0;
  std::fclose(file);
  if (failed || count <= 0) throw PageTrouble("cannot be read as a TIFF image");
  return static_cast<size_t>(count);
}

GreyImage FilePageImages::Load(const std::string& path, size_t index) {
  if (IsPdf(Head(path))) return RenderPdfPage(path, index);
  if (IsTiff(FormatOf(path)))
    return FromPix(pixReadTiff(path.c_str(), static_cast<l_int32>(index)));
  return FromPix(pixRead(path.c_str()));
}

}  // namespace vornake::scan
