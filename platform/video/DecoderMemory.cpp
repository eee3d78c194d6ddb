/*
 * Reads the sequence parameter set of an H.264 or H.265 stream to work out its picture size and
 * the memory a decoder keeps for it, then words a refusal when either is over the limits.
 * ReadDecoderNeeds drops the NAL header and gives the rest to the codec's parser. The parser must
 * step over every field in bitstream order, since one wrong width shifts all that follow. A read
 * past the end makes the reader failed for good, so parsers check once after a run of reads.
 */
#include "platform/video/DecoderMemory.h"

#include <algorithm>
#include <vector>

#include "platform/Limits.h"

namespace {

// The bits of a NAL unit's payload, emulation prevention bytes removed; reading past the end
// marks the reader failed.
class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t size) {
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // The bytes 00 00 03 01 become 00 00 01; the count restarts after a dropped 03, so the zeros
      // before it don't count towards the next one.
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      bytes_.push_back(data[i]);
    }
  }
  std::uint32_t U(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      if (at_ >= bytes_.size() * 8) {
        failed_ = true;
        return 0;
      }
      value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1);
      ++at_;
    }
    return value;
  }
  void Skip(int n) {
    for (; n > 0; n -= 16) U(std::min(n, 16));
  }
  // Exp-Golomb code: the leading zeros tell how many bits follow the first 1. For 00101, two zeros
  // give 3, plus the last two bits 01, so 4; Se() maps that 4 to -2, and 3 to 2. More than 31
  // zeros would not fit 32 bits.
  std::uint32_t Ue() {
    int zeros = 0;
    while (U(1) == 0 && !failed_) {
      if (++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + U(zeros);
  }
  std::int64_t Se() {
    const std::int64_t code = Ue();
    return code & 1 ? (code + 1) / 2 : -(code / 2);
  }
  void Fail() { failed_ = true; }
  bool Failed() const { return failed_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// Bytes per pixel of a picture with this chroma format, times two above 8 bits.
std::int64_t FrameBytes(std::int64_t width, std::int64_t height, unsigned chroma,
                        unsigned bitDepth) {
  const std::int64_t luma = width * height;
  const std::int64_t chromaSamples = chroma == 0   ? 0
                                     : chroma == 1 ? luma / 2
                                     : chroma == 2 ? luma
                                                   : 2 * luma;
  // 1920×1088 in format 1 at 8 bits is 2088960 + 1044480 = 3133440 bytes, and twice that at 10
  // bits.
  return (luma + chromaSamples) * (bitDepth > 8 ? 2 : 1);
}

// What a decoder keeps for a stream of pictures of this size and format with this many pictures
// buffered besides the one being decoded; nothing for values no real stream has.
std::optional<DecoderNeeds> NeedsOf(std::int64_t width, std::int64_t height, unsigned buffered,
                                    unsigned chroma, unsigned bitDepth) {
  // These bounds also keep the int casts and the 64-bit byte product below from overflowing.
  if (width > 65536 || height > 65536 || buffered > 32 || chroma > 3 || bitDepth > 16)
    return std::nullopt;
  DecoderNeeds needs;
  needs.width = int(width);
  needs.height = int(height);
  needs.frames = int(buffered) + 1;
  needs.bytes = FrameBytes(width, height, chroma, bitDepth) * needs.frames;
  return needs;
}

void SkipScalingList(Bits& bits, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    // Once next is 0 the list has no more deltas, so reading on would eat the following fields.
    // The double modulo keeps negative sums in range: 8 - 10 gives 254.
    if (next != 0) next = int(((last + bits.Se()) % 256 + 256) % 256);
    last = next == 0 ? last : next;
  }
}

void SkipHrd(Bits& bits) {
  const unsigned count = bits.Ue() + 1;
  // Bounds the loop for a corrupt count.
  if (count > 32) {
    bits.Fail();
    return;
  }
  bits.Skip(8);
  for (unsigned i = 0; i < count; ++i) {
    bits.Ue();
    bits.Ue();
    bits.Skip(1);
  }
  bits.Skip(20);
}

// Only the profiles listed carry the chroma and bit depth fields; the others keep the defaults of
// 4:2:0 and 8 bits.
std::optional<DecoderNeeds> H264Needs(Bits bits) {
  const unsigned profile = bits.U(8);
  bits.Skip(16);
  bits.Ue();
  unsigned chroma = 1;
  unsigned bitDepth = 8;
  static constexpr unsigned kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                               118, 128, 138, 139, 134, 135};
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
      std::end(kHighProfiles)) {
    chroma = bits.Ue();
    if (chroma == 3) bits.Skip(1);
    // Luma and chroma depth are read in either order, which the larger of the two doesn't depend
    // on.
    bitDepth = std::max(bits.Ue(), bits.Ue()) + 8;
    bits.Skip(1);
    if (bits.U(1)) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
        if (bits.U(1)) SkipScalingList(bits, i < 6 ? 16 : 64);
    }
  }
  bits.Ue();
  const unsigned order = bits.Ue();
  if (order == 0) {
    bits.Ue();
  } else if (order == 1) {
    bits.Skip(1);
    bits.Se();
    bits.Se();
    const unsigned cycle = bits.Ue();
    if (cycle > 255) return std::nullopt;
    for (unsigned i = 0; i < cycle; ++i) bits.Se();
  }
  unsigned frames = bits.Ue();
  bits.Skip(1);
  const std::int64_t width = (std::int64_t(bits.Ue()) + 1) * 16;
  const std::int64_t mapUnits = std::int64_t(bits.Ue()) + 1;
  const bool frameOnly = bits.U(1);
  // Without frameOnly a map unit covers two field rows: 34 units give 34 * 16 * 2 = 1088 lines.
  const std::int64_t height = mapUnits * 16 * (frameOnly ? 1 : 2);
  // Size and reference count must be whole by here. Data that ends later still gives an answer,
  // just without the buffering value.
  if (bits.Failed()) return std::nullopt;
  if (!frameOnly) bits.Skip(1);
  bits.Skip(1);
  if (bits.U(1)) {
    // Cropping is passed over, not subtracted: the decoder's buffers hold the full coded picture.
    bits.Ue();
    bits.Ue();
    bits.Ue();
    bits.Ue();
  }
  if (!bits.Failed() && bits.U(1)) {  // video usability information
    if (bits.U(1) && bits.U(8) == 255) bits.Skip(32);
    if (bits.U(1)) bits.Skip(1);
    if (bits.U(1)) {
      bits.Skip(4);
      if (bits.U(1)) bits.Skip(24);
    }
    if (bits.U(1)) {
      bits.Ue();
      bits.Ue();
    }
    if (bits.U(1)) bits.Skip(65);
    const bool nalHrd = bits.U(1);
    if (nalHrd) SkipHrd(bits);
    const bool vclHrd = bits.U(1);
    if (vclHrd) SkipHrd(bits);
    if (nalHrd || vclHrd) bits.Skip(1);
    bits.Skip(1);
    if (bits.U(1)) {
      bits.Skip(1);
      for (int i = 0; i < 5; ++i) bits.Ue();
      const unsigned buffering = bits.Ue();
      // A stated buffering size can only raise the count, and only when it was read whole.
      if (!bits.Failed()) frames = std::max(frames, buffering);
    }
  }
  return NeedsOf(width, height, frames, chroma, bitDepth);
}

void SkipProfileTierLevel(Bits& bits, unsigned subLayers) {
  bits.Skip(88);
  bits.Skip(8);
  std::vector<bool> profile(subLayers), level(subLayers);
  for (unsigned i = 0; i < subLayers; ++i) {
    profile[i] = bits.U(1);
    level[i] = bits.U(1);
  }
  // With sub-layers present, the flag pairs are padded to eight: 2 sub-layers are followed by 6
  // unused pairs, 12 bits.
  if (subLayers > 0)
    for (unsigned i = subLayers; i < 8; ++i) bits.Skip(2);
  for (unsigned i = 0; i < subLayers; ++i) {
    if (profile[i]) bits.Skip(88);
    if (level[i]) bits.Skip(8);
  }
}

std::optional<DecoderNeeds> H265Needs(Bits bits) {
  bits.Skip(4);
  const unsigned subLayers = bits.U(3);
  bits.Skip(1);
  SkipProfileTierLevel(bits, subLayers);
  bits.Ue();
  const unsigned chroma = bits.Ue();
  if (chroma == 3) bits.Skip(1);
  const std::int64_t width = bits.Ue();
  const std::int64_t height = bits.Ue();
  if (bits.U(1)) {
    for (int i = 0; i < 4; ++i) bits.Ue();
  }
  const unsigned bitDepth = std::max(bits.Ue(), bits.Ue()) + 8;
  bits.Ue();
  const bool perLayer = bits.U(1);
  unsigned buffering = 0;
  // Without per-layer values a single set is sent, for the highest layer. Otherwise the last pass
  // wins, which is that same layer.
  for (unsigned i = perLayer ? 0 : subLayers; i <= subLayers; ++i) {
    buffering = bits.Ue() + 1;
    bits.Ue();
    bits.Ue();
  }
  if (bits.Failed() || width == 0 || height == 0) return std::nullopt;
  return NeedsOf(width, height, buffering, chroma, bitDepth);
}

// Rounds up, so 1048577 bytes show as 2 MiB.
std::string MiB(std::int64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

}  // namespace

// unit must begin at the NAL header, one byte in H.264 and two in H.265, and be a parameter set
// already, as its type isn't checked here. A unit with nothing after its header gives no needs.
std::optional<DecoderNeeds> ReadDecoderNeeds(VideoCodec codec, const std::uint8_t* unit,
                                             std::size_t size) {
  if (codec == VideoCodec::kH264 && size > 1) return H264Needs(Bits(unit + 1, size - 1));
  if (codec == VideoCodec::kH265 && size > 2) return H265Needs(Bits(unit + 2, size - 2));
  return std::nullopt;
}

// Empty when the stream is within both limits; exactly at a limit still passes. The size is
// checked first, so a picture too large is reported as such even when its memory is too much as
// well.
std::string DecoderRefusal(const DecoderNeeds& needs) {
  if (std::int64_t(needs.width) * needs.height > limits::kVideoFramePixels)
    return "映像を復号できません (映像が大きすぎます: " + std::to_string(needs.width) + "×" +
           std::to_string(needs.height) + ")";
  if (needs.bytes > limits::kVideoDecoderBytes)
    return "映像を復号できません (参照する映像に " + MiB(needs.bytes) + " 要ります: 上限 " +
           MiB(limits::kVideoDecoderBytes) + ")";
  return {};
}
