// The plain way: scanf and printf over a static store.
#include <cstdint>
#include <cstdio>

static std::int32_t A[1000010];

int main() {
  int n = 0, m = 0;
  if (std::scanf("%d %d", &n, &m) != 2) return 1;
  for (int k = 0; k < n; ++k) std::scanf("%d", &A[k]);
  std::uint32_t s = 0;
  int l = 0, c = 0;
  for (int r = 0; r < n;) {
    s += static_cast<std::uint32_t>(A[r++]);
    while (m < static_cast<std::int32_t>(s) && l < r)
      s -= static_cast<std::uint32_t>(A[l++]);
    c = (c + r - l) % 1000000007;
  }
  std::printf("%d", c);
  return 0;
}
