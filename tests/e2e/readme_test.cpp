// The screen pictures in README.md are what the program shows.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

/// The rows of the text block that follows `<!-- screen: NAME -->` in the README.
std::vector<std::string> ReadmePicture(const std::string& name) {
  std::ifstream file(VORNAKE_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  const size_t marker = all.find("<!-- screen: " + name + " -->");
  if (marker == std::string::npos) return {};
  const size_t start = all.find("```text\n", marker);
  const size_t end = all.find("\n```", start + 8);
  std::vector<std::string> rows;
  std::istringstream block(all.substr(start + 8, end - start - 8));
  for (std::string row; std::getline(block, row);) rows.push_back(row);
  return rows;
}

class ReadmeTest : public E2eTest {
 protected:
  void ExpectScreenIs(const std::vector<std::string>& picture) {
    ASSERT_FALSE(picture.empty());
    ASSERT_LE(picture.size(), 25u);
    for (int row = 1; row <= 25; ++row) {
      ExpectRow(row, row <= static_cast<int>(picture.size()) ? picture[row - 1] : "");
    }
  }
};

TEST_F(ReadmeTest, TitleScreenPicture) {
  StartAtMenu();
  ExpectScreenIs(ReadmePicture("title"));
}

TEST_F(ReadmeTest, FinishedConversionPicture) {
  std::string bytes(1000, '\0');
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 7 + 3) & 0xFF);
  session.WriteFile("PROG.COM", bytes);
  StartAtMenu();
  Type("2\rPROG.COM\r\r");
  ASSERT_TRUE(WaitForText(24, 27, "PRESS ANY KEY TO CONTINUE..."));
  ExpectScreenIs(ReadmePicture("binary-to-hex"));
}

}  // namespace
}  // namespace vornake::e2e
