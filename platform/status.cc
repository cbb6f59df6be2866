/*
 * Builds, copies and prints statuses held in a heap record that exists for failures alone; a null
 * pointer means ok, so each function tests for it before it reads the record.
 */
#include "platform/status.h"

namespace draskel {

namespace {

// Outlives the calls: path(), reason() and detail() return references and need something to refer
// to when there is no record.
const std::string kEmpty;

}  // namespace

Status::Status(Code code, std::string_view path, std::string_view reason, std::string_view detail)
    : rep_(code == Code::kOk
               ? nullptr
               : new Rep{code, std::string(path), std::string(reason), std::string(detail)}) {}

Status::Status(const Status& other) : rep_(other.rep_ ? new Rep(*other.rep_) : nullptr) {}

Status& Status::operator=(const Status& other) {
  if (this != &other) rep_.reset(other.rep_ ? new Rep(*other.rep_) : nullptr);
  return *this;
}

const std::string& Status::path() const { return rep_ ? rep_->path : kEmpty; }
const std::string& Status::reason() const { return rep_ ? rep_->reason : kEmpty; }
const std::string& Status::detail() const { return rep_ ? rep_->detail : kEmpty; }

std::string Status::toString() const {
  if (!rep_) return "OK";
  return rep_->path.empty() ? rep_->reason : rep_->path + ": " + rep_->reason;
}

}  // namespace draskel
