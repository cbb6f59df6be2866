// The layout of versions 3 and 4 (see version3.cc): version 3's codec, and
// what a codec of the same layout under another first word (version4.cc)
// keeps of its own.
#ifndef DRASKEL_IMG_VERSION3_H_
#define DRASKEL_IMG_VERSION3_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "img/directory_codec.h"

namespace draskel {

class Version3Codec : public DirectoryCodec {
 public:
  // The header's first word, which tells the layouts apart.
  static constexpr size_t kMagicSize = 4;

  uint32_t version() const override { return 3; }
  SizeUnit sizeUnit() const override { return SizeUnit::kBytes; }
  size_t nameLimit() const override;
  bool claims(std::string_view head, bool companionOpen) const override;
  Status decode(File& data, File* companion, DecodedDirectory* out) override;
  uint64_t headerSize(uint64_t count, uint64_t namesLength) const override;
  bool fits(uint64_t count, uint64_t namesLength) const override;
  Status describe(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                  DirectoryWrites* writes) const override;
  Status describeChange(const std::vector<ImgEntry>& entries, uint32_t namesLength,
                        const TableChange& change, DirectoryWrites* writes) const override;

 protected:
  // The first word this archive's header is written with.
  virtual uint32_t magic() const;
  // Bytes that the names table keeps behind the last name. Version 3 keeps
  // none: its table is written from the names alone.
  virtual uint64_t padding() const { return 0; }
  // Told by decode() what the files hold: the header's first word and the
  // bytes of the names table behind the last name.
  virtual void keepHeader(uint32_t /*magic*/, uint64_t /*padding*/) {}
};

}  // namespace draskel

#endif  // DRASKEL_IMG_VERSION3_H_
