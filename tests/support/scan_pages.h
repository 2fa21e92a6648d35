#pragma once

// Pages of listings for the scanner's tests and its measurements: a listing
// set in a monospace face as PostScript (for ghostscript to render), and a
// grey image blurred and made noisy as a worn scan is.

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vornake::scan_pages {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// The text lines of a listing, its end mark and fill left out.
inline std::vector<std::string> TextLines(const std::string& listing) {
  std::vector<std::string> lines;
  const std::string text = listing.substr(0, listing.find('\x1a'));
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct Face {
  const char* name;  ///< as PostScript finds it
  double points;
};
inline const Face kCourier{"Courier", 10};
inline const Face kDejaVu{"DejaVuSansMono", 10};

/// A PostScript program setting `pages` (lines each) on A4 pages, turned by
/// `degrees` about the page's centre.
inline std::string PostScript(const std::vector<std::vector<std::string>>& pages, const Face& face,
                              double degrees = 0) {
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  for (const std::vector<std::string>& lines : pages) {
    ps << "/" << face.name << " findfont " << face.points << " scalefont setfont\n";
    if (degrees != 0)
      ps << "gsave 297 421 translate " << degrees << " rotate -297 -421 translate\n";
    double y = 842 - 60;
    for (const std::string& line : lines) {
      std::string escaped;
      for (const char c : line) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
      }
      ps << "60 " << y << " moveto (" << escaped << ") show\n";
      y -= face.points * 1.2;
    }
    if (degrees != 0) ps << "grestore\n";
    ps << "showpage\n";
  }
  return ps.str();
}

/// A grey image in the PNM form ghostscript writes (P5, comments allowed).
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

inline Grey ReadPgm(const std::string& path) {
  std::istringstream in(ReadBytes(path));
  std::string magic, token;
  in >> magic;
  std::vector<int> numbers;
  while (numbers.size() < 3 && in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
      continue;
    }
    numbers.push_back(std::stoi(token));
  }
  in.get();
  Grey grey{numbers.at(0), numbers.at(1), {}};
  grey.pixels.resize(static_cast<size_t>(grey.width) * grey.height);
  in.read(reinterpret_cast<char*>(grey.pixels.data()),
          static_cast<std::streamsize>(grey.pixels.size()));
  return grey;
}

inline void WritePgm(const std::string& path, const Grey& grey) {
  std::string bytes =
      "P5\n" + std::to_string(grey.width) + " " + std::to_string(grey.height) + "\n255\n";
  bytes.append(grey.pixels.begin(), grey.pixels.end());
  WriteBytes(path, bytes);
}

/// A box blur of `radius`, twice: about a Gaussian blur of that radius.
inline void Blur(Grey& grey, int radius) {
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<unsigned char> out(grey.pixels.size());
    for (int y = 0; y < grey.height; ++y) {
      for (int x = 0; x < grey.width; ++x) {
        int sum = 0, n = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
          for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= grey.width || py >= grey.height) continue;
            sum += grey.pixels[static_cast<size_t>(py) * grey.width + px];
            ++n;
          }
        }
        out[static_cast<size_t>(y) * grey.width + x] = static_cast<unsigned char>(sum / n);
      }
    }
    grey.pixels = out;
  }
}

/// Gaussian noise of `sigma` grey levels, the same in every run for `seed`.
inline void Noise(Grey& grey, double sigma, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, sigma);
  for (unsigned char& p : grey.pixels)
    p = static_cast<unsigned char>(std::clamp(p + noise(random), 0.0, 255.0));
}

}  // namespace vornake::scan_pages
