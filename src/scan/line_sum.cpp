#include "scan/line_sum.h"

namespace vornake::scan {

// CRC-16 with the polynomial 0x1021, initial value 0xFFFF, most significant
// bit first, no final xor.
uint16_t LineSumOf(std::span<const uint8_t> bytes) {
  uint16_t crc = 0xFFFF;
  for (const uint8_t byte : bytes) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

}  // namespace vornake::scan
