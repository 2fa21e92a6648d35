#pragma once

// The pages of image files as grey levels: PNG, JPEG, TIFF (every page),
// PNM by leptonica, PDF rendered at 300 dpi by poppler, in this process.

#include "scan/scan_command.h"

namespace vornake::scan {

class FilePageImages : public PageImages {
 public:
  FilePageImages();
  size_t PageCount(const std::string& path) override;
  GreyImage Load(const std::string& path, size_t index) override;
};

}  // namespace vornake::scan
