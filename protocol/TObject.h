#pragma once

namespace nb {

// Root of the objects that a peer thread's Data slot can own.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

}  // namespace nb
