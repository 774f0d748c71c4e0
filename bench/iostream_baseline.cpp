// The plain way with unsynchronised iostreams.
#include <cstdint>
#include <iostream>

static std::int32_t A[1000010];

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  int n = 0, m = 0;
  if (!(std::cin >> n >> m)) return 1;
  for (int k = 0; k < n; ++k) std::cin >> A[k];
  std::uint32_t s = 0;
  int l = 0, c = 0;
  for (int r = 0; r < n;) {
    s += static_cast<std::uint32_t>(A[r++]);
    // The sum wraps in unsigned arithmetic and is compared as signed; values drop from the left
    // while it exceeds m or the window is empty.
    while (m < static_cast<std::int32_t>(s) && l < r)
      s -= static_cast<std::uint32_t>(A[l++]);
    // Adds the r - l windows ending at r, reduced modulo 1000000007 each step so the int never
    // overflows.
    c = (c + r - l) % 1000000007;
  }
  std::cout << c;
  return 0;
}
