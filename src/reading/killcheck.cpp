// Kill patterns: the check of their cost before the library compiles them.
//
// The limits were measured with glibc 2.36 on patterns of at most 511 characters (the longest
// a kill line keeps), compiling each and searching 4,000-character texts:
// - A back-reference makes the matcher backtrack: "\(a*\)*\1b" takes 17 ms on 45 "a"s and
//   grows as a high power of the length; a long subject never ends.  Refused.
// - "x+" is compiled as "x" followed by a copy of "x" under "*", so each "+" applied to a "+"
//   doubles the nodes: "a" followed by 20 "+" takes 400 MB and 0.8 s, 24 exhaust memory.  With
//   at most 2,048 nodes once every "+" is written out, compiling stays under about 3 MB.
// - Each anchor (also a leading "^") is compiled by copying what can follow it without reading
//   a character, once for each kind of context.  Behind a part that can match nothing in more
//   than one way (a repeated part that can match nothing, "\(a*\)*", "a**", "\(x\|\)*", or
//   two alternatives that can, "\(a*\|b*\)") the copies multiply: "^" then 31 times
//   "\(a*\)*" runs for longer than 10 s, "^" then 40 times "\(a*\|b*\)" takes 38 MB, "\b"
//   then the same 76 MB, "\(\b\|\B\)" twice before 240 "a*" 18 MB.  So an anchor and such a
//   part are not allowed together (a "$" ending the pattern or one of its alternatives is left
//   out: nothing follows it).
// - Even without them the copies grow with the anchors and with what each can reach without a
//   character read: 16 "\b" before 250 "a*" take 147 MB, 4 of them 11 MB, and "\b" alone 25
//   times 21 MB (the contexts combine).  So at most 8 anchors ("\b" and "\B" count twice: the
//   library makes each of them two), and the sum over the anchors of weight times the square of
//   the positions each reaches at most 100,000.  The worst cases measured within these bounds
//   ("\b" before 220 "a*", "^" before 250, 8 "\<" before 105, "^" before 78 "\(a*\|b\)")
//   compile in about 2 ms and 1 to 2 MB.
// - While matching, the library builds its automaton state by state, each new state costing
//   hundreds of bytes to kilobytes and a few microseconds per node of the pattern.  After a loop,
//   atoms that match several characters keep several partial matches alive at once, and their
//   combinations are new states: "[ab]*a" followed by 16 "[ab]" takes 246 MB and 15 s on 40 texts
//   of "a" and "b" (by 100 of them, 125 KB for each character read).  The check builds the
//   automaton of the pattern itself, with one position per atom, and refuses a pattern whose
//   automaton has more than 1,024 states: then the library's, which has the same states (times
//   the few contexts of anchors), stays within a few megabytes.
// Intervals ("\{2,3\}") do not exist in the default syntax: there "\{" is a brace, and
// "\(a\{1000\}\)\{1000\}" compiles in 0.1 ms and 3 KB.
//
// A compiled expression thus stays within a few megabytes, and the cache of KILL_REGEX_CACHE_SIZE
// of them within some 80 MB even when every one is a worst case (a few hundred kilobytes for the
// expressions kill files hold).  What the check leaves is time: the library starts its search
// again at every position that can begin a match, so a loop at the start of a pattern ("[ab]*x")
// can cost time quadratic in the length of a text (some 10 ms for 4,000 characters, up to 1 s
// where "." must decode UTF-8 at every step); polynomial, and short for the texts of headers.
#include "reading/killmatch.h"

#include <bitset>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {


// ---- Reading an expression as the library reads it ----

// Anchor kinds.
enum AnchorKind { LINE_FIRST, LINE_LAST, BUF_FIRST, BUF_LAST, WORD_FIRST, WORD_LAST, WORD_DELIM,
                  NOT_WORD_DELIM };

enum TokenType { T_END, T_CHAR, T_ANY, T_BRACKET, T_STAR, T_PLUS, T_QUESTION, T_OPEN, T_CLOSE,
                 T_ALT, T_BACK_REFERENCE, T_ANCHOR, T_CLASS };

struct Token {
  TokenType type = T_END;
  unsigned char c = 0;  // T_CHAR: the byte; T_CLASS: w W s S
  AnchorKind anchor = LINE_FIRST;
  size_t length = 0;
};

using ByteSet = std::bitset<256>;

enum NodeKind { N_EMPTY, N_ATOM, N_ANCHOR, N_CAT, N_ALT, N_STAR, N_PLUS, N_OPT, N_GROUP,
                N_BACK_REFERENCE };

struct Node {
  NodeKind kind;
  int left = -1;
  int right = -1;
  int set = -1;  // N_ATOM: index into Parser::sets
  AnchorKind anchor = LINE_FIRST;
  bool counted = true;  // N_ANCHOR: counts against the limits (false for a final "$")
};

// A recursive-descent reader of the default syntax that follows the library's own reader
// token for token (regcomp.c: peek_token, parse_reg_exp, parse_branch, parse_expression,
// parse_bracket_exp), so that it sees the same operators, anchors and groups.
struct Parser {
  std::string_view re;
  std::vector<bool> head;  // the bytes that start a character (all of them in a one-byte locale)
  bool multibyte = false;
  size_t pos = 0;          // after the current token
  Token tok;
  std::vector<Node> nodes;
  std::vector<ByteSet> sets;
  bool failed = false;
  int depth = 0;

  explicit Parser(std::string_view expression) : re(expression), head(expression.size(), true) {
    multibyte = MB_CUR_MAX > 1;
    if (!multibyte) return;
    mbstate_t state{};
    for (size_t i = 0; i < re.size();) {
      size_t n = mbrtowc(nullptr, re.data() + i, re.size() - i, &state);
      if (n == 0 || n > re.size() - i) {
        // The library takes a byte that starts no character as one character.
        state = mbstate_t{};
        n = 1;
      }
      for (size_t k = 1; k < n; ++k) head[i + k] = false;
      i += n;
    }
  }

  int add(Node node) {
    nodes.push_back(node);
    return static_cast<int>(nodes.size() - 1);
  }
  int atom(const ByteSet& set) {
    sets.push_back(set);
    Node n{N_ATOM};
    n.set = static_cast<int>(sets.size() - 1);
    return add(n);
  }
  int pair(NodeKind kind, int left, int right) {
    if (left < 0) return right;
    if (right < 0) return left;
    Node n{kind};
    n.left = left;
    n.right = right;
    return add(n);
  }

  Token peek(size_t at, bool caretHere) const {
    Token t;
    if (at >= re.size()) return t;
    t.length = 1;
    unsigned char c = static_cast<unsigned char>(re[at]);
    t.c = c;
    t.type = T_CHAR;
    if (multibyte && !head[at]) return t;
    switch (c) {
      case '\\': {
        if (at + 1 >= re.size()) {
          t.type = T_END;  // a trailing backslash: the library reports it
          t.length = 0;
          return t;
        }
        t.length = 2;
        unsigned char c2 = static_cast<unsigned char>(re[at + 1]);
        t.c = c2;
        switch (c2) {
          case '|': t.type = T_ALT; break;
          case '(': t.type = T_OPEN; break;
          case ')': t.type = T_CLOSE; break;
          case '<': t.type = T_ANCHOR; t.anchor = WORD_FIRST; break;
          case '>': t.type = T_ANCHOR; t.anchor = WORD_LAST; break;
          case 'b': t.type = T_ANCHOR; t.anchor = WORD_DELIM; break;
          case 'B': t.type = T_ANCHOR; t.anchor = NOT_WORD_DELIM; break;
          case '`': t.type = T_ANCHOR; t.anchor = BUF_FIRST; break;
          case '\'': t.type = T_ANCHOR; t.anchor = BUF_LAST; break;
          case 'w': case 'W': case 's': case 'S': t.type = T_CLASS; break;
          default:
            if (c2 >= '1' && c2 <= '9') t.type = T_BACK_REFERENCE;
            break;
        }
        return t;
      }
      case '*': t.type = T_STAR; break;
      case '+': t.type = T_PLUS; break;
      case '?': t.type = T_QUESTION; break;
      case '[': t.type = T_BRACKET; break;
      case '.': t.type = T_ANY; break;
      case '^':
        if (at == 0 || caretHere) {
          t.type = T_ANCHOR;
          t.anchor = LINE_FIRST;
        }
        break;
      case '$': {
        if (at + 1 != re.size()) {
          TokenType next = peek(at + 1, false).type;
          if (next != T_ALT && next != T_CLOSE) break;
        }
        t.type = T_ANCHOR;
        t.anchor = LINE_LAST;
        break;
      }
      default: break;
    }
    return t;
  }

  void fetch(bool caretHere = false) {
    tok = peek(pos, caretHere);
    pos += tok.length;
  }

  // ---- Bracket expressions ----

  // One element at `pos` into *set (or the range start *low); false on an error.
  bool bracketElement(ByteSet* set, int* single) {
    *single = -1;
    if (pos >= re.size()) return false;
    if (multibyte && head[pos] && pos + 1 < re.size() && !head[pos + 1]) {
      // A character of several bytes: any byte from 0x80 on may take part.
      while (++pos < re.size() && !head[pos]) {
      }
      for (int b = 0x80; b < 256; ++b) set->set(b);
      return true;
    }
    unsigned char c = static_cast<unsigned char>(re[pos]);
    if (c == '[' && pos + 1 < re.size() && (re[pos + 1] == '.' || re[pos + 1] == '=')) {
      char delimiter = re[pos + 1];
      size_t end = pos + 2;
      for (;; ++end) {
        if (end - (pos + 2) >= 32 || end + 1 >= re.size()) return false;
        if (re[end] == delimiter && re[end + 1] == ']') break;
      }
      std::string_view name = re.substr(pos + 2, end - (pos + 2));
      pos = end + 2;
      if (name.size() == 1) {
        *single = static_cast<unsigned char>(name[0]);
        set->set(static_cast<size_t>(*single));
      } else {
        set->set();
      }
      return true;
    }
    ++pos;
    *single = c;
    set->set(c);
    return true;
  }

  // The bracket expression after its "[": false on an error.
  bool bracket(ByteSet* out) {
    ByteSet set;
    bool negated = false;
    if (pos < re.size() && re[pos] == '^' && (!multibyte || head[pos])) {
      negated = true;
      ++pos;
    }
    bool first = true;
    for (;;) {
      if (pos >= re.size()) return false;
      if (!first && re[pos] == ']' && (!multibyte || head[pos])) {
        ++pos;
        break;
      }
      if (!first && re[pos] == '-' && pos + 1 < re.size() && re[pos + 1] != ']') return false;
      first = false;
      int low = -1;
      ByteSet element;
      if (!bracketElement(&element, &low)) return false;
      if (pos + 1 < re.size() && re[pos] == '-' && re[pos + 1] != ']') {
        ++pos;
        int high = -1;
        ByteSet end;
        if (!bracketElement(&end, &high)) return false;
        if (low >= 0 && high >= 0) {
          if (low > high) return false;
          for (int b = low; b <= high; ++b) element.set(static_cast<size_t>(b));
        } else {
          element.set();
        }
      }
      set |= element;
    }
    if (negated) set.flip();
    *out = set;
    return true;
  }

  // ---- Expressions ----

  // The bytes "\w", "\W", "\s" and "\S" may take; every byte from 0x80 on is taken as
  // possibly either (the locale decides), which is enough to count states.
  static ByteSet classSet(unsigned char c) {
    ByteSet word, space, high;
    for (int b = 0; b < 0x80; ++b) {
      if (isalnum(b) || b == '_') word.set(static_cast<size_t>(b));
      if (isspace(b)) space.set(static_cast<size_t>(b));
    }
    for (int b = 0x80; b < 256; ++b) high.set(static_cast<size_t>(b));
    switch (c) {
      case 'w': return word | high;
      case 'W': return ~word;
      case 's': return space | high;
      default: return ~space;
    }
  }

  int expression() {
    int tree = -1;
    switch (tok.type) {
      case T_CHAR: {
        ByteSet one;
        one.set(tok.c);
        tree = atom(one);
        // The other bytes of the character belong to it.
        while (multibyte && pos < re.size() && !head[pos]) {
          ByteSet next;
          next.set(static_cast<unsigned char>(re[pos++]));
          tree = pair(N_CAT, tree, atom(next));
        }
        break;
      }
      case T_ANY: {
        ByteSet any;
        any.set();
        any.reset('\n');
        tree = atom(any);
        break;
      }
      case T_CLASS:
        tree = atom(classSet(tok.c));
        break;
      case T_BRACKET: {
        ByteSet set;
        if (!bracket(&set)) {
          failed = true;
          return -1;
        }
        tree = atom(set);
        break;
      }
      case T_OPEN: {
        fetch(true);
        Node group{N_GROUP};
        if (tok.type != T_CLOSE) {
          ++depth;
          group.left = regExp();
          --depth;
          if (failed) return -1;
          if (tok.type != T_CLOSE) {
            failed = true;
            return -1;
          }
        }
        tree = add(group);
        break;
      }
      case T_BACK_REFERENCE:
        tree = add(Node{N_BACK_REFERENCE});
        break;
      case T_ANCHOR: {
        // Anchors take no repetition: a "*" after one is a plain character.
        Node anchor{N_ANCHOR};
        anchor.anchor = tok.anchor;
        fetch();
        return add(anchor);
      }
      case T_STAR:
      case T_PLUS:
      case T_QUESTION: {
        // Where an expression must start, they are plain characters.
        ByteSet one;
        one.set(tok.c);
        tree = atom(one);
        break;
      }
      default:  // an unmatched "\)", or a trailing backslash
        failed = true;
        return -1;
    }
    fetch();
    while (tok.type == T_STAR || tok.type == T_PLUS || tok.type == T_QUESTION) {
      Node dup{tok.type == T_STAR ? N_STAR : tok.type == T_PLUS ? N_PLUS : N_OPT};
      dup.left = tree;
      tree = add(dup);
      fetch();
    }
    return tree;
  }

  int branch() {
    int tree = -1;
    while (!failed && tok.type != T_ALT && tok.type != T_END &&
           !(depth > 0 && tok.type == T_CLOSE)) {
      int next = expression();
      if (failed) return -1;
      tree = pair(N_CAT, tree, next);
    }
    return tree < 0 ? add(Node{N_EMPTY}) : tree;
  }

  int regExp() {
    int tree = branch();
    while (!failed && tok.type == T_ALT) {
      fetch(true);
      int next = (tok.type != T_ALT && tok.type != T_END && !(depth > 0 && tok.type == T_CLOSE))
                     ? branch()
                     : add(Node{N_EMPTY});
      tree = pair(N_ALT, tree, next);
    }
    return tree;
  }

  // The whole expression: its root, or -1 when it is not valid.
  int parse() {
    fetch(true);
    int root = regExp();
    if (failed || tok.type != T_END || pos < re.size()) return -1;
    return root;
  }
};

// ---- Measures of the expression ----

bool nullable(const Parser& p, int n) {
  const Node& node = p.nodes[static_cast<size_t>(n)];
  switch (node.kind) {
    case N_ATOM: return false;
    case N_CAT: return nullable(p, node.left) && nullable(p, node.right);
    case N_ALT: return nullable(p, node.left) || nullable(p, node.right);
    case N_PLUS: return nullable(p, node.left);
    case N_GROUP: return node.left < 0 || nullable(p, node.left);
    default: return true;
  }
}

// The nodes the library makes, with every "+" written out ("x+" is "x" then "x*"); saturates.
size_t expandedSize(const Parser& p, int n) {
  const Node& node = p.nodes[static_cast<size_t>(n)];
  auto add = [](size_t a, size_t b) { return a > SIZE_MAX / 4 - b ? SIZE_MAX / 4 : a + b; };
  switch (node.kind) {
    case N_ATOM: return 1;
    case N_ANCHOR: return node.anchor == WORD_DELIM || node.anchor == NOT_WORD_DELIM ? 3 : 1;
    case N_CAT:
    case N_ALT: return add(add(expandedSize(p, node.left), expandedSize(p, node.right)), 1);
    case N_STAR:
    case N_OPT: return add(expandedSize(p, node.left), 1);
    case N_PLUS: {
      size_t inner = expandedSize(p, node.left);
      return add(add(inner, inner), 2);
    }
    case N_GROUP: return node.left < 0 ? 4 : add(expandedSize(p, node.left), 4);
    default: return 1;
  }
}

// "\b" and "\B" are compiled as two anchors each.
int anchorWeight(const Node& node) {
  return node.anchor == WORD_DELIM || node.anchor == NOT_WORD_DELIM ? 2 : 1;
}

// Leaves uncounted the "$" (or "\'") that ends the expression or one of its alternatives.
void markFinalAnchors(Parser* p, int n) {
  Node& node = p->nodes[static_cast<size_t>(n)];
  if (node.kind == N_ALT) {
    markFinalAnchors(p, node.left);
    markFinalAnchors(p, node.right);
    return;
  }
  int last = node.kind == N_CAT ? node.right : n;
  Node& end = p->nodes[static_cast<size_t>(last)];
  if (end.kind == N_ANCHOR && (end.anchor == LINE_LAST || end.anchor == BUF_LAST))
    end.counted = false;
}

struct Census {
  bool backReference = false;
  int anchors = 0;
  // A part that can match nothing in more than one way: a repetition ("*", "+", "?") of a part
  // that can match nothing, or an alternation of which two alternatives can.
  bool emptyTwice = false;
};

void takeCensus(const Parser& p, Census* c) {
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    const Node& node = p.nodes[i];
    if (node.kind == N_BACK_REFERENCE) c->backReference = true;
    if (node.kind == N_ANCHOR && node.counted) c->anchors += anchorWeight(node);
    if ((node.kind == N_STAR || node.kind == N_PLUS || node.kind == N_OPT) &&
        nullable(p, node.left))
      c->emptyTwice = true;
    if (node.kind == N_ALT && nullable(p, node.left) && nullable(p, node.right))
      c->emptyTwice = true;
  }
}

// ---- The automaton of the expression ----

using Bits = std::vector<uint64_t>;

struct BitsHash {
  size_t operator()(const Bits& b) const {
    size_t h = 1469598103934665603ULL;
    for (uint64_t w : b) h = (h ^ w) * 1099511628211ULL;
    return h;
  }
};

// The position automaton (one position per atom, the "+" written out; anchors read nothing).
struct Positions {
  size_t words = 0;
  std::vector<ByteSet> sets;  // of each position
  std::vector<Bits> follow;   // positions that may come after each one
  // With anchorPositions, anchors are positions too (reading nothing), of the given weight;
  // atoms have the weight 0.
  bool anchorPositions = false;
  std::vector<int> anchorWeights;
};

struct Fragment {
  bool nullable = true;
  Bits first, last;
};

void orInto(Bits* to, const Bits& from) {
  for (size_t i = 0; i < to->size(); ++i) (*to)[i] |= from[i];
}

void followAll(Positions* a, const Bits& from, const Bits& to) {
  for (size_t w = 0; w < from.size(); ++w)
    for (uint64_t bits = from[w]; bits; bits &= bits - 1)
      orInto(&a->follow[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))], to);
}

Fragment build(const Parser& p, int n, Positions* a) {
  const Node& node = p.nodes[static_cast<size_t>(n)];
  Fragment f;
  f.first.assign(a->words, 0);
  f.last.assign(a->words, 0);
  switch (node.kind) {
    case N_ANCHOR:
      if (!a->anchorPositions) return f;
      [[fallthrough]];
    case N_ATOM: {
      size_t at = a->sets.size();
      a->sets.push_back(node.kind == N_ATOM ? p.sets[static_cast<size_t>(node.set)] : ByteSet());
      a->anchorWeights.push_back(node.kind == N_ATOM ? 0 : anchorWeight(node));
      f.first[at / 64] |= 1ULL << (at % 64);
      f.last = f.first;
      f.nullable = false;
      return f;
    }
    case N_CAT: {
      Fragment l = build(p, node.left, a), r = build(p, node.right, a);
      followAll(a, l.last, r.first);
      f.first = l.first;
      if (l.nullable) orInto(&f.first, r.first);
      f.last = r.last;
      if (r.nullable) orInto(&f.last, l.last);
      f.nullable = l.nullable && r.nullable;
      return f;
    }
    case N_ALT: {
      Fragment l = build(p, node.left, a), r = build(p, node.right, a);
      f.first = l.first;
      orInto(&f.first, r.first);
      f.last = l.last;
      orInto(&f.last, r.last);
      f.nullable = l.nullable || r.nullable;
      return f;
    }
    case N_STAR:
    case N_OPT: {
      f = build(p, node.left, a);
      if (node.kind == N_STAR) followAll(a, f.last, f.first);
      f.nullable = true;
      return f;
    }
    case N_PLUS: {
      Fragment once = build(p, node.left, a), more = build(p, node.left, a);
      followAll(a, more.last, more.first);
      followAll(a, once.last, more.first);
      f.first = once.first;
      if (once.nullable) orInto(&f.first, more.first);
      f.last = once.last;
      orInto(&f.last, more.last);
      f.nullable = once.nullable;
      return f;
    }
    case N_GROUP:
      if (node.left >= 0) return build(p, node.left, a);
      return f;
    default:
      return f;
  }
}

// The positions of the automaton (with anchors among them, `anchors`).
size_t atomCount(const Parser& p, int n, bool anchors) {
  const Node& node = p.nodes[static_cast<size_t>(n)];
  switch (node.kind) {
    case N_ATOM: return 1;
    case N_ANCHOR: return anchors ? 1 : 0;
    case N_CAT:
    case N_ALT: return atomCount(p, node.left, anchors) + atomCount(p, node.right, anchors);
    case N_STAR:
    case N_OPT: return atomCount(p, node.left, anchors);
    case N_PLUS: return 2 * atomCount(p, node.left, anchors);
    case N_GROUP: return node.left < 0 ? 0 : atomCount(p, node.left, anchors);
    default: return 0;
  }
}

size_t countBits(const Bits& b) {
  size_t n = 0;
  for (uint64_t w : b) n += static_cast<size_t>(__builtin_popcountll(w));
  return n;
}

// The library compiles each anchor with a copy of everything that can follow it without a
// character read in between (through other anchors and optional parts), and each copy with
// the set of what can follow it in turn: its cost grows as the square of that reach.  The
// sum over the anchors of weight times squared reach, for anchors that are positions of the
// automaton.
size_t anchorReach(const Positions& a) {
  size_t total = 0;
  for (size_t at = 0; at < a.sets.size(); ++at) {
    if (!a.anchorWeights[at]) continue;
    Bits reach(a.words, 0), seen(a.words, 0);
    std::vector<size_t> todo{at};
    while (!todo.empty()) {
      size_t from = todo.back();
      todo.pop_back();
      const Bits& next = a.follow[from];
      for (size_t w = 0; w < a.words; ++w) {
        reach[w] |= next[w];
        for (uint64_t bits = next[w] & ~seen[w]; bits; bits &= bits - 1) {
          size_t to = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
          seen[w] |= 1ULL << (to % 64);
          if (a.anchorWeights[to]) todo.push_back(to);
        }
      }
    }
    size_t r = countBits(reach);
    total += static_cast<size_t>(a.anchorWeights[at]) * r * r;
  }
  return total;
}

bool shortAnchorReach(const Parser& p, int root) {
  Positions a;
  a.anchorPositions = true;
  size_t count = atomCount(p, root, true);
  a.words = (count + 63) / 64;
  if (a.words == 0) return true;
  a.follow.assign(count, Bits(a.words, 0));
  build(p, root, &a);
  return anchorReach(a) <= KILL_PATTERN_MAX_ANCHOR_REACH;
}

// The bytes grouped by the positions they may be read at: one representative set per group.
std::vector<Bits> byteClasses(const Positions& a) {
  std::unordered_map<Bits, size_t, BitsHash> seen;
  std::vector<Bits> classes;
  for (size_t b = 1; b < 256; ++b) {
    Bits signature(a.words, 0);
    for (size_t at = 0; at < a.sets.size(); ++at)
      if (a.sets[at].test(b)) signature[at / 64] |= 1ULL << (at % 64);
    if (seen.emplace(signature, classes.size()).second) classes.push_back(signature);
  }
  return classes;
}

// True when the automaton the searches build from the start state has at most
// KILL_PATTERN_MAX_STATES states.  The work is bounded too: an automaton too costly to count
// is taken as too large.
bool fewStates(const Parser& p, int root) {
  Positions a;
  size_t count = atomCount(p, root, false);
  a.words = (count + 63) / 64;
  if (a.words == 0) return true;
  a.follow.assign(count, Bits(a.words, 0));
  Fragment whole = build(p, root, &a);
  std::vector<Bits> classes = byteClasses(a);
  std::unordered_map<Bits, int, BitsHash> states;
  std::vector<Bits> queue{whole.first};
  states.emplace(whole.first, 0);
  constexpr size_t WORK_LIMIT = 20000000;  // word operations, some 10 ms
  size_t work = 0;
  for (size_t next = 0; next < queue.size(); ++next) {
    for (const Bits& cls : classes) {
      Bits to(a.words, 0);
      bool any = false;
      for (size_t w = 0; w < a.words; ++w) {
        for (uint64_t bits = queue[next][w] & cls[w]; bits; bits &= bits - 1) {
          orInto(&to, a.follow[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))]);
          work += a.words;
          any = true;
        }
      }
      work += a.words;
      if (work > WORK_LIMIT) return false;
      if (!any || !states.emplace(to, static_cast<int>(queue.size())).second) continue;
      if (states.size() > KILL_PATTERN_MAX_STATES) return false;
      queue.push_back(std::move(to));
    }
  }
  return true;
}

}  // namespace

KillPatternCheck killPatternCheck(std::string_view expression) {
  Parser p(expression);
  int root = p.parse();
  if (root < 0) return KILL_PATTERN_UNCHECKED;
  markFinalAnchors(&p, root);
  Census census;
  takeCensus(p, &census);
  if (census.backReference) return KILL_PATTERN_BACK_REFERENCE;
  if (expandedSize(p, root) > KILL_PATTERN_MAX_NODES) return KILL_PATTERN_TOO_LARGE;
  if (census.anchors > 0 && census.emptyTwice) return KILL_PATTERN_EMPTY_TWICE;
  if (census.anchors > KILL_PATTERN_MAX_ANCHORS) return KILL_PATTERN_TOO_MANY_ANCHORS;
  if (census.anchors > 0 && !shortAnchorReach(p, root)) return KILL_PATTERN_ANCHOR_REACH;
  if (!fewStates(p, root)) return KILL_PATTERN_TOO_MANY_STATES;
  return KILL_PATTERN_OK;
}

const char* killPatternCheckText(KillPatternCheck check) {
  switch (check) {
    case KILL_PATTERN_OK: return "accepted";
    case KILL_PATTERN_BACK_REFERENCE:
      return "back-references (\\1 to \\9) are not allowed in kill patterns";
    case KILL_PATTERN_TOO_LARGE:
      return "the pattern is too large once every `+' is written out (at most 2048 nodes)";
    case KILL_PATTERN_EMPTY_TWICE:
      return "an anchor is not allowed with a part that can match nothing in more than one way "
             "(a repeated part that can match nothing, or two alternatives that can)";
    case KILL_PATTERN_TOO_MANY_ANCHORS:
      return "too many anchors (at most 8; `\\b' and `\\B' count twice)";
    case KILL_PATTERN_ANCHOR_REACH:
      return "too many parts that can match nothing after anchors";
    case KILL_PATTERN_TOO_MANY_STATES:
      return "the pattern could need too many matching states (at most 1024)";
    case KILL_PATTERN_UNCHECKED:
      return "a form whose matching cost cannot be checked";
  }
  return "";
}
