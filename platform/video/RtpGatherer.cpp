/*
 * Strips RTP packets of their headers and joins their payloads into pictures a decoder can take.
 * Take finds the payload's bounds and hands it to the codec's own method, which appends to
 * picture_; Complete then moves a whole picture out, and Drop clears the state for the next. A
 * picture is given up when broken_ is set or when inUnit_ shows a fragmented unit without its end.
 * Packets have to be passed in sequence order, because a gap is not waited out.
 */
#include "platform/video/RtpGatherer.h"

#include "platform/Error.h"

namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

// H.264 keeps the type in the low five bits of its header, H.265 in bits 1 to 6 of its first byte:
// 0x67 gives 7 and 0x42 gives 33.
bool IsSequenceParameterSet(VideoCodec codec, std::uint8_t header) {
  return codec == VideoCodec::kH264 ? (header & 0x1f) == 7 : ((header >> 1) & 0x3f) == 33;
}

unsigned Read16(const std::uint8_t* p) {
  return unsigned(p[0]) << 8 | p[1];
}

unsigned Read24(const std::uint8_t* p) {
  return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}

}  // namespace

RtpGatherer::RtpGatherer(VideoCodec codec, int payloadType, std::size_t maxBytes,
                         const std::vector<std::vector<std::uint8_t>>& parameterSets)
    : codec_(codec), payloadType_(payloadType), maxBytes_(maxBytes) {
  if (codec == VideoCodec::kJpeg) return;
  for (const auto& unit : parameterSets)
    if (!unit.empty()) firstUnits_.push_back(unit);
}

void RtpGatherer::Take(const std::uint8_t* packet, std::size_t size,
                       std::vector<AccessUnit>& done) {
  // The fixed RTP header takes twelve bytes, and the top two bits of the first hold the version,
  // 2.
  if (size < 12 || packet[0] >> 6 != 2) return;
  if ((packet[1] & 0x7f) != payloadType_) return;
  const bool marker = packet[1] & 0x80;
  const std::uint16_t sequence = std::uint16_t(Read16(packet + 2));
  const std::uint32_t timestamp = std::uint32_t(Read16(packet + 4)) << 16 | Read16(packet + 6);
  // Each contributing source adds four bytes: a first byte of 0x82 counts two, so the header is 12
  // + 8 = 20 bytes long.
  std::size_t header = 12 + 4 * std::size_t(packet[0] & 0x0f);
  // An extension has four bytes of its own, the last two counting the 32-bit words after them: a
  // count of 3 adds 16 bytes.
  if (packet[0] & 0x10) {
    if (size < header + 4) return;
    header += 4 + 4 * std::size_t(Read16(packet + header + 2));
  }
  std::size_t end = size;
  // The last byte counts the padding, itself included. A count above the packet's size would make
  // the unsigned end wrap around.
  if (packet[0] & 0x20) {
    const std::size_t padding = packet[size - 1];
    if (padding > end) return;
    end -= padding;
  }
  // Checked once both bounds are final, since end - header is unsigned. Equal bounds mean an empty
  // payload, which is let through.
  if (header > end) return;

  if (haveSequence_ && sequence != nextSequence_) {
    // A packet went missing: what is gathered cannot be trusted.
    broken_ = started_;
    inUnit_ = false;
  }
  // A new timestamp means the earlier picture ended without a marker. It has to be closed before
  // this payload is appended, or two pictures would run together.
  if (started_ && timestamp != picture_.timestamp) Complete(done);
  haveSequence_ = true;
  // Wraps from 65535 to 0 as RTP's own counter does, so the wrap is not taken for a gap.
  nextSequence_ = std::uint16_t(sequence + 1);
  if (!started_) {
    picture_ = {};
    picture_.timestamp = timestamp;
    started_ = true;
  }
  // A broken picture stores nothing more, but its packets are still followed so that its end is
  // noticed.
  if (!broken_) Payload(packet + header, end - header);
  if (marker) Complete(done);
}

void RtpGatherer::Payload(const std::uint8_t* data, std::size_t size) {
  switch (codec_) {
    case VideoCodec::kH264:
      H264(data, size);
      break;
    case VideoCodec::kH265:
      H265(data, size);
      break;
    case VideoCodec::kJpeg:
      Jpeg(data, size);
      break;
    case VideoCodec::kNone:
      break;
  }
}

void RtpGatherer::Append(const std::uint8_t* data, std::size_t size) {
  // Checked before the insert, so the picture stays within maxBytes_ with start codes and rebuilt
  // JPEG headers counted in.
  if (picture_.bytes.size() + size > maxBytes_)
    throw Error("映像が大きすぎます (1枚 " + std::to_string(maxBytes_ >> 20) + " MiB 超)");
  picture_.bytes.insert(picture_.bytes.end(), data, data + size);
}

void RtpGatherer::Unit(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  Append(kStartCode, sizeof kStartCode);
  Append(data, size);
  if (IsSequenceParameterSet(codec_, data[0]))
    picture_.sequenceParameterSets.emplace_back(data, data + size);
}

void RtpGatherer::H264(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const int type = data[0] & 0x1f;
  if (type >= 1 && type <= 23) {
    Unit(data, size);
  } else if (type == 24) {  // STAP-A: sizes and units after the one-byte header
    // Two units of 5 and 3 bytes make a packet of 13: at goes from 1 to 8 to 13. A length that
    // runs past the packet ends the loop, and the units before it are kept.
    for (std::size_t at = 1; at + 2 <= size;) {
      const std::size_t length = Read16(data + at);
      if (at + 2 + length > size) break;
      Unit(data + at + 2, length);
      at += 2 + length;
    }
  } else if (type == 28 && size >= 2) {  // FU-A
    const bool start = data[1] & 0x80;
    const bool end = data[1] & 0x40;
    if (start) {
      // The fragments do not carry the unit's own header, so it is rebuilt from the top three bits
      // of the first byte and the type in the second: 0x7c and 0x85 give 0x65.
      const std::uint8_t header = std::uint8_t((data[0] & 0xe0) | (data[1] & 0x1f));
      Append(kStartCode, sizeof kStartCode);
      // Kept as an offset, since appending later fragments may move the vector's storage.
      unitStart_ = picture_.bytes.size();
      Append(&header, 1);
      inUnit_ = true;
    }
    if (!inUnit_) return;  // the unit's start was never seen
    Append(data + 2, size - 2);
    if (end) {
      inUnit_ = false;
      // A fragmented parameter set can be copied out only now that its last piece is in.
      if (IsSequenceParameterSet(codec_, picture_.bytes[unitStart_]))
        picture_.sequenceParameterSets.emplace_back(picture_.bytes.begin() + unitStart_,
                                                    picture_.bytes.end());
    }
  }
}

void RtpGatherer::H265(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const int type = (data[0] >> 1) & 0x3f;
  if (type < 48) {
    Unit(data, size);
  } else if (type == 48) {  // aggregation packet
    // Starts at 2, because an H.265 unit header is two bytes long.
    for (std::size_t at = 2; at + 2 <= size;) {
      const std::size_t length = Read16(data + at);
      if (at + 2 + length > size) break;
      Unit(data + at + 2, length);
      at += 2 + length;
    }
  } else if (type == 49 && size >= 3) {  // fragmentation unit
    const bool start = data[2] & 0x80;
    const bool end = data[2] & 0x40;
    if (start) {
      // Only the six type bits are replaced; the bits around them and the second byte stay as
      // sent. For example 0x62 with 0x93 gives 0x26.
      const std::uint8_t header[2] = {std::uint8_t((data[0] & 0x81) | (data[2] & 0x3f) << 1),
                                      data[1]};
      Append(kStartCode, sizeof kStartCode);
      unitStart_ = picture_.bytes.size();
      Append(header, 2);
      inUnit_ = true;
    }
    if (!inUnit_) return;
    Append(data + 3, size - 3);
    if (end) {
      inUnit_ = false;
      if (IsSequenceParameterSet(codec_, picture_.bytes[unitStart_]))
        picture_.sequenceParameterSets.emplace_back(picture_.bytes.begin() + unitStart_,
                                                    picture_.bytes.end());
    }
  }
}

void RtpGatherer::Jpeg(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  // Where this piece belongs in the picture's scan data, counted without the rebuilt headers.
  const std::size_t offset = Read24(data + 1);
  RtpJpegPicture picture;
  picture.type = data[4];
  picture.quality = data[5];
  // Sizes are sent in units of eight pixels, so 240 means 1920.
  picture.width = data[6] * 8;
  picture.height = data[7] * 8;
  std::size_t at = 8;
  // These types have four more bytes before the data, the first two being the restart interval.
  if (picture.type >= 64 && picture.type <= 127) {
    if (size < at + 4) return;
    picture.restartInterval = int(Read16(data + at));
    at += 4;
  }
  if ((picture.type & 0x3f) > 1 || picture.width == 0 || picture.height == 0) {
    broken_ = true;  // a kind of JPEG RTP cannot describe for a decoder
    return;
  }
  if (offset == 0) {
    if (picture.quality >= 128) {
      if (size < at + 4) return;
      const std::size_t length = Read16(data + at + 2);
      // Only 8-bit tables, which baseline JPEG has.
      if (data[at + 1] != 0 || size < at + 4 + length || length < 64) {
        broken_ = true;
        return;
      }
      // At most two tables are kept, but at moves past the full length, or the rest would be taken
      // for scan data.
      picture.tables.assign(data + at + 4, data + at + 4 + std::min<std::size_t>(length, 128));
      at += 4 + length;
    } else {
      picture.tables = QualityTables(picture.quality);
    }
    if (!picture_.bytes.empty()) {
      broken_ = true;
      return;
    }
    jpeg_ = picture;
    const std::vector<std::uint8_t> headers = JpegHeaders(jpeg_);
    Append(headers.data(), headers.size());
    // For JPEG this marks where the scan data begins. With 600 bytes of headers and 2000 gathered
    // in all, the next piece must have offset 1400.
    unitStart_ = headers.size();
  } else if (picture_.bytes.empty() || offset != picture_.bytes.size() - unitStart_) {
    // The picture's start or a piece of it went missing.
    broken_ = true;
    return;
  }
  Append(data + at, size - at);
}

void RtpGatherer::Complete(std::vector<AccessUnit>& done) {
  const bool whole = !broken_ && !inUnit_ && !picture_.bytes.empty();
  if (whole && codec_ == VideoCodec::kJpeg) {
    const auto& bytes = picture_.bytes;
    // A sender may leave out the end-of-image marker, so it is added when the last two bytes are
    // not FF D9.
    if (bytes.size() < 2 || bytes[bytes.size() - 2] != 0xff || bytes.back() != 0xd9) {
      const std::uint8_t end[] = {0xff, 0xd9};
      Append(end, 2);
    }
  }
  if (whole) {
    // A dropped picture does not reach this, so the sets wait for the first picture that is handed
    // out.
    if (!firstUnits_.empty()) {
      // The description's parameter sets lead the first picture, and are judged like any other.
      std::vector<std::uint8_t> bytes;
      for (const auto& unit : firstUnits_) {
        bytes.insert(bytes.end(), std::begin(kStartCode), std::end(kStartCode));
        bytes.insert(bytes.end(), unit.begin(), unit.end());
        if (IsSequenceParameterSet(codec_, unit[0])) picture_.sequenceParameterSets.push_back(unit);
      }
      if (bytes.size() + picture_.bytes.size() > maxBytes_)
        throw Error("映像が大きすぎます (1枚 " + std::to_string(maxBytes_ >> 20) + " MiB 超)");
      picture_.bytes.insert(picture_.bytes.begin(), bytes.begin(), bytes.end());
      firstUnits_.clear();
    }
    done.push_back(std::move(picture_));
  }
  Drop();
}

// The sequence state is left alone, since packet numbers run on from one picture to the next.
void RtpGatherer::Drop() {
  picture_ = {};
  started_ = false;
  broken_ = false;
  inUnit_ = false;
}
