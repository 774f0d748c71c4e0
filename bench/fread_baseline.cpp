// The usual "fast input" of contest code: fread into a 64 KiB buffer and a
// loop over the bytes, digit by digit, then a plain two-index count.
#include <cstdint>
#include <cstdio>

static char buffer[1 << 16];
static std::size_t filled = 0, next = 0;
static std::int32_t A[1000010];

// Returns the next byte of standard input, or -1 at its end.
static int get_byte() {
  if (next == filled) {
    filled = std::fread(buffer, 1, sizeof buffer, stdin);
    next = 0;
    if (filled == 0) return -1;
  }
  return static_cast<unsigned char>(buffer[next++]);
}

// Skips to the next digit or '-' and reads the integer there; 0 at the end of
// the input. Digits gather in unsigned arithmetic, so -2147483648 reads right.
static std::int32_t read_int() {
  int c = get_byte();
  while (c != -1 && c != '-' && (c < '0' || c > '9')) c = get_byte();
  const bool negative = c == '-';
  if (negative) c = get_byte();
  std::uint32_t value = 0;
  for (; c >= '0' && c <= '9'; c = get_byte())
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

int main() {
  const std::int32_t n = read_int(), m = read_int();
  if (n > 1000010) return 1;
  for (std::int32_t k = 0; k < n; ++k) A[k] = read_int();
  std::uint32_t sum = 0;
  std::int64_t count = 0;
  for (std::int32_t left = 0, right = 0; right < n;) {
    sum += static_cast<std::uint32_t>(A[right++]);
    while (m < static_cast<std::int32_t>(sum) && left < right)
      sum -= static_cast<std::uint32_t>(A[left++]);
    count += right - left;
  }
  std::printf("%d", static_cast<int>(count % 1000000007));
  return 0;
}
