#pragma once

// vornake-scan's command line: the images of one listing's pages in, the
// listing it read out, written by the command line's rules for outputs,
// with the notes and the verdict of check. The pages and the engine come
// through seams, so that the whole run is tested with scripted pages.

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/recognition.h"

namespace vornake::scan {

/// Exit statuses.
inline constexpr int kVerified = 0;
inline constexpr int kNotVerified = 1;  ///< written, but not verified
inline constexpr int kTrouble = 2;      ///< a usage error, an image or page that failed

/// An image, or one of its pages, that cannot be read; the text says why.
class PageTrouble : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The pages of image files.
class PageImages {
 public:
  virtual ~PageImages() = default;
  /// The number of pages of an image file. Throws PageTrouble.
  virtual size_t PageCount(const std::string& path) = 0;
  /// Page `index` (from 0) of an image file, as grey levels; called by many
  /// threads at once. Throws PageTrouble.
  virtual GreyImage Load(const std::string& path, size_t index) = 0;
};

/// Makes one engine for a thread; throws std::runtime_error (its text said)
/// when the engine cannot start.
using EngineMaker = std::function<std::unique_ptr<OcrEngine>()>;

/// Runs `vornake-scan ARGS...`; returns the exit status.
int RunScan(const std::vector<std::string>& args, PageImages& images, const EngineMaker& engines);

/// The listing's default name: `image` with its extension replaced by HEX.
std::string DefaultListingName(const std::string& image);

/// The pages named by `list` ("1,3-5") of `count`; std::invalid_argument
/// for a list that is not one or names a page past `count`.
std::vector<size_t> PageList(const std::string& list, size_t count);

}  // namespace vornake::scan
