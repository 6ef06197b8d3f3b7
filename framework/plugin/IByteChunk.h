#pragma once
// A growable byte buffer for saved state. Values are stored in the machine's
// (little-endian) byte order. Every Get returns the position after the value,
// or -1 when the chunk holds too few bytes, so a reader can stop at the first
// short read instead of using garbage.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace iplug {

class IByteChunk {
public:
  IByteChunk() = default;

  // Appends raw bytes; returns the new size.
  int PutBytes(const void* data, int nBytes);
  // Copies nBytes from startPos into data; returns the position after them, or -1.
  int GetBytes(void* data, int nBytes, int startPos) const;

  template <class T>
  int Put(const T* value) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain values go into a chunk");
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  template <class T>
  int Get(T* value, int startPos) const {
    static_assert(std::is_trivially_copyable_v<T>, "only plain values come out of a chunk");
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  // A text as a 32-bit length followed by its bytes (no terminator).
  int PutStr(const char* str);
  int PutStr(const std::string& str) { return PutStr(str.c_str()); }
  // Reads a text written by PutStr; refuses a length that runs past the end.
  int GetStr(std::string& str, int startPos) const;

  void Clear() { mBytes.clear(); }
  int Size() const { return static_cast<int>(mBytes.size()); }
  // Resizes, zero-filling new bytes; returns the new size.
  int Resize(int newSize);
  std::uint8_t* GetData() { return mBytes.data(); }
  const std::uint8_t* GetData() const { return mBytes.data(); }

private:
  std::vector<std::uint8_t> mBytes;
};

} // namespace iplug
