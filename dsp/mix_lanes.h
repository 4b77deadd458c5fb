// The vector mixing loops, written once over a set of 16-bit lanes: SSE2
// (pcm_sse2.cpp, 8 lanes) and AVX2 (pcm_avx2.cpp, 16 lanes) each define the
// lane operations as a struct L and KVO_LANES_TARGET (their target attribute)
// and include this file once, inside their unnamed namespace within kvo.
//
// The portable code's arithmetic in 16-bit lanes, step for step:
//   - a sample is halved with an arithmetic shift; 8-bit samples become
//     (u - 128) * 128 directly;
//   - a gain below 1.0 (high half 0) is s * low >> 16 by the high half of the
//     16 x 16 product (pmulhw). pmulhw reads low as signed: for low >= 32768
//     it gives s * (low - 65536) >> 16, which is (s * low >> 16) - s exactly
//     (s * 65536 shifts out whole), so s is added back where low's top bit
//     is set. The result lies inside 16 bits, so the 16-bit add wraps to it;
//   - a whole gain is s * high, the 32-bit product built from pmullw/pmulhw
//     and saturated to 16 bits by packssdw; a negative gain with both halves
//     adds the low part's value, sign-extended, to that product before the
//     pack;
//   - a positive gain with both halves adds the low part to the saturated
//     product with paddsw instead: s * high and s * low >> 16 then have the
//     sign of s (or are 0), and for two addends of one sign clamping the
//     first before adding the second clamps the sum the same. At a high half
//     of 1 the product is s itself;
//   - the value is added with saturation (paddsw) into the output words.
// AVX2's unpacks and packs work within 128-bit halves: the unpack of a
// product's halves and the pack back undo each other's order; where values
// must come out in sample order (repeats, frames, the left words of stereo
// input), a qword permute puts them in it.

#define KVO_LANE KVO_LANES_TARGET __attribute__((always_inline)) inline

enum Kind { Unity, Low, Whole, OnePlus, Positive, Any };

inline Kind kindOf(int32_t high, int32_t low) {
  if (low == 0) return high == 1 ? Unity : Whole;
  if (high == 0) return Low;
  if (high == 1) return OnePlus;
  return high > 0 ? Positive : Any;
}

template <class L> struct Gains {
  typename L::V high; // the signed high half
  typename L::V low;  // the low half, as pmulhw reads it
  typename L::V top;  // all ones where the low half is 32768 or more
};

template <class L> KVO_LANE Gains<L> gainsOf(int32_t high, int32_t low) {
  return {L::set1(static_cast<int16_t>(high)), L::set1(static_cast<int16_t>(low & 0xFFFF)),
          L::set1(low >= 32768 ? int16_t(-1) : int16_t(0))};
}

// s * g >> 16, clamped to 16 bits.
template <class L, Kind K> KVO_LANE typename L::V scaled(typename L::V s, const Gains<L>& g) {
  using V = typename L::V;
  if constexpr (K == Unity) {
    return s;
  } else {
    V low{};
    if constexpr (K != Whole) low = L::add16(L::mulhi(s, g.low), L::band(s, g.top));
    if constexpr (K == Low) {
      return low;
    } else if constexpr (K == OnePlus) {
      return L::adds16(s, low);
    } else {
      const V pl = L::mullo(s, g.high), ph = L::mulhi(s, g.high);
      V a = L::unpacklo16(pl, ph), b = L::unpackhi16(pl, ph);
      if constexpr (K == Any) {
        const V sign = L::srai16(low, 15);
        a = L::add32(a, L::unpacklo16(low, sign));
        b = L::add32(b, L::unpackhi16(low, sign));
      }
      if constexpr (K == Positive) return L::adds16(L::packs32(a, b), low);
      else return L::packs32(a, b);
    }
  }
}

// L::kWords samples of the input at p, halved, in order.
template <class L, int Width, bool Stereo> KVO_LANE typename L::V halvedSamples(const uint8_t* p) {
  using V = typename L::V;
  if constexpr (Width == 2 && !Stereo) {
    return L::srai16(L::load(p), 1);
  } else if constexpr (Width == 2) {
    // The left word of each frame, sign-extended by pmaddwd (left * 1 +
    // right * 0), packed and halved.
    const V left = L::set1x32(1);
    const V a = L::madd(L::load(p), left), b = L::madd(L::load(p + L::kBytes), left);
    return L::srai16(L::order(L::packs32(a, b)), 1);
  } else {
    const V u = Stereo ? L::band(L::load(p), L::set1(0xFF)) : L::loadBytes(p);
    return L::slli16(L::sub16(u, L::set1(128)), 7);
  }
}

// Element-order interleaves: a0 b0 a1 b1 ... from the first halves of a and b
// (Lo) or the second (Hi), of 16- or 32-bit elements.
template <class L> KVO_LANE typename L::V zipLo16(typename L::V a, typename L::V b) {
  return L::unpacklo16(L::order(a), L::order(b));
}
template <class L> KVO_LANE typename L::V zipHi16(typename L::V a, typename L::V b) {
  return L::unpackhi16(L::order(a), L::order(b));
}
template <class L> KVO_LANE typename L::V zipLo32(typename L::V a) {
  const typename L::V o = L::order(a);
  return L::unpacklo32(o, o);
}
template <class L> KVO_LANE typename L::V zipHi32(typename L::V a) {
  const typename L::V o = L::order(a);
  return L::unpackhi32(o, o);
}

template <class L> KVO_LANE void addInto(uint8_t* p, typename L::V v) {
  L::store(p, L::adds16(L::load(p), v));
}

// kWords successive output samples.
template <class L, int Stride> KVO_LANE void mixSamples(uint8_t* out, typename L::V s) {
  if constexpr (Stride == 2) {
    addInto<L>(out, s);
  } else {
    const typename L::V z = L::zero();
    addInto<L>(out, zipLo16<L>(s, z));
    addInto<L>(out + L::kBytes, zipHi16<L>(s, z));
  }
}

// kWords values, each into Rep successive output samples.
template <class L, int Rep, int Stride> KVO_LANE void mixValues(uint8_t* out, typename L::V v) {
  constexpr int span = L::kWords * Stride;
  if constexpr (Rep == 1) {
    mixSamples<L, Stride>(out, v);
  } else {
    const typename L::V a = zipLo16<L>(v, v), b = zipHi16<L>(v, v);
    if constexpr (Rep == 2) {
      mixSamples<L, Stride>(out, a);
      mixSamples<L, Stride>(out + span, b);
    } else {
      mixSamples<L, Stride>(out, zipLo32<L>(a));
      mixSamples<L, Stride>(out + span, zipHi32<L>(a));
      mixSamples<L, Stride>(out + 2 * span, zipLo32<L>(b));
      mixSamples<L, Stride>(out + 3 * span, zipHi32<L>(b));
    }
  }
}

template <class L, int Width, bool Stereo, int Rep, int Stride, Kind K>
KVO_LANES_TARGET int64_t mixBlocks(const uint8_t* __restrict in, uint8_t* __restrict out, int64_t n,
                                   const Gains<L>& g) {
  constexpr int inStep = L::kWords * Width * (Stereo ? 2 : 1);
  constexpr int outStep = L::kWords * Rep * Stride;
  const int64_t whole = n - n % L::kWords;
  for (int64_t i = 0; i < whole; i += L::kWords, in += inStep, out += outStep)
    mixValues<L, Rep, Stride>(out, scaled<L, K>(halvedSamples<L, Width, Stereo>(in), g));
  return whole;
}

template <class L, int Width, bool Stereo, int Rep, int Stride>
KVO_LANES_TARGET int64_t mixBlocksOfShape(const uint8_t* in, uint8_t* out, int64_t n, int32_t high,
                                          int32_t low) {
  const Gains<L> g = gainsOf<L>(high, low);
  switch (kindOf(high, low)) {
  case Unity: return mixBlocks<L, Width, Stereo, Rep, Stride, Unity>(in, out, n, g);
  case Low: return mixBlocks<L, Width, Stereo, Rep, Stride, Low>(in, out, n, g);
  case Whole: return mixBlocks<L, Width, Stereo, Rep, Stride, Whole>(in, out, n, g);
  case OnePlus: return mixBlocks<L, Width, Stereo, Rep, Stride, OnePlus>(in, out, n, g);
  case Positive: return mixBlocks<L, Width, Stereo, Rep, Stride, Positive>(in, out, n, g);
  default: return mixBlocks<L, Width, Stereo, Rep, Stride, Any>(in, out, n, g);
  }
}

template <class L, int Width, bool Stereo, int Stride>
KVO_LANES_TARGET int64_t mixBlocksOfRep(const uint8_t* in, uint8_t* out, int64_t n, int rep,
                                        int32_t high, int32_t low) {
  switch (rep) {
  case 1: return mixBlocksOfShape<L, Width, Stereo, 1, Stride>(in, out, n, high, low);
  case 2: return mixBlocksOfShape<L, Width, Stereo, 2, Stride>(in, out, n, high, low);
  case 4: return mixBlocksOfShape<L, Width, Stereo, 4, Stride>(in, out, n, high, low);
  default: return 0;
  }
}

template <class L, int Stride>
KVO_LANES_TARGET int64_t mixPcmBlocksAt(const uint8_t* in, uint8_t* out, int64_t n, int width,
                                        bool stereo, int rep, int32_t high, int32_t low) {
  if (width == 1)
    return stereo ? mixBlocksOfRep<L, 1, true, Stride>(in, out, n, rep, high, low)
                  : mixBlocksOfRep<L, 1, false, Stride>(in, out, n, rep, high, low);
  return stereo ? mixBlocksOfRep<L, 2, true, Stride>(in, out, n, rep, high, low)
                : mixBlocksOfRep<L, 2, false, Stride>(in, out, n, rep, high, low);
}

template <class L>
KVO_LANES_TARGET int64_t mixPcmBlocks(const uint8_t* in, uint8_t* out, int64_t n, int width,
                                      bool stereo, int rep, int stride, int32_t high, int32_t low) {
  if (n < L::kWords) return 0;
  return stride == 2 ? mixPcmBlocksAt<L, 2>(in, out, n, width, stereo, rep, high, low)
                     : mixPcmBlocksAt<L, 4>(in, out, n, width, stereo, rep, high, low);
}

template <class L, int Stride, Kind K>
KVO_LANES_TARGET int64_t mixValueBlocks(const int16_t* __restrict v, uint8_t* __restrict out,
                                        int64_t n, const Gains<L>& g) {
  const int64_t whole = n - n % L::kWords;
  for (int64_t i = 0; i < whole; i += L::kWords)
    mixSamples<L, Stride>(out + Stride * i, scaled<L, K>(L::load(v + i), g));
  return whole;
}

template <class L, int Stride>
KVO_LANES_TARGET int64_t mixValuesAt(const int16_t* v, uint8_t* out, int64_t n, int32_t high,
                                     int32_t low) {
  const Gains<L> g = gainsOf<L>(high, low);
  switch (kindOf(high, low)) {
  case Unity: return mixValueBlocks<L, Stride, Unity>(v, out, n, g);
  case Low: return mixValueBlocks<L, Stride, Low>(v, out, n, g);
  case Whole: return mixValueBlocks<L, Stride, Whole>(v, out, n, g);
  case OnePlus: return mixValueBlocks<L, Stride, OnePlus>(v, out, n, g);
  case Positive: return mixValueBlocks<L, Stride, Positive>(v, out, n, g);
  default: return mixValueBlocks<L, Stride, Any>(v, out, n, g);
  }
}

template <class L>
KVO_LANES_TARGET int64_t mixValueRun(const int16_t* v, uint8_t* out, int64_t n, int stride,
                                   int32_t high, int32_t low) {
  if (n < L::kWords) return 0;
  return stride == 2 ? mixValuesAt<L, 2>(v, out, n, high, low)
                     : mixValuesAt<L, 4>(v, out, n, high, low);
}

#undef KVO_LANE
