#pragma once
// The parts of one line of text the shaper needs before it shapes: where grapheme
// clusters begin, the bidirectional embedding levels and the order they put runs in, and
// each character's script. Pure functions of the line (Unicode data from HarfBuzz and
// FriBidi); any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumivex {

// Characters that have no glyph of their own and are not shown: joiners, variation
// selectors, bidi controls, tags. A face need not map them to take a cluster.
bool isDefaultIgnorable(char32_t codePoint);

// 1 where a grapheme cluster begins, 0 where a character extends the cluster before it:
// combining marks (Mn, Mc, Me), joiners and the pictograph a ZERO WIDTH JOINER joins, variation
// selectors, emoji modifiers and tags, the second of a pair of regional indicators,
// Hangul jamo of one syllable. starts[0] is 1 for a line that is not empty.
std::vector<std::uint8_t> graphemeStarts(std::u32string_view line);

// Embedding levels of the Unicode bidirectional algorithm for one line, the paragraph
// direction taken from its first strong character (left to right where it has none),
// with rule L1 applied (trailing white space back at the paragraph's level). Even levels
// run left to right, odd ones right to left. Throws std::bad_alloc when FriBidi cannot
// get memory.
std::vector<std::uint8_t> bidiLevels(std::u32string_view line);

// The visual order (rule L2) of runs given their levels in logical order: the indices of
// the runs from left to right.
std::vector<std::size_t> visualOrder(const std::vector<std::uint8_t>& runLevels);

// HarfBuzz's script of every character (an hb_script_t), with common and inherited
// characters (spaces, digits, punctuation, marks) taking the script of the character
// before them, or at the line's start of the first one after them.
std::vector<std::uint32_t> resolvedScripts(std::u32string_view line);

} // namespace lumivex
