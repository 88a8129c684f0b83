#pragma once
// The shape of an HTML page measured before it is parsed: how many elements
// its tree would hold and how deep its stack of open elements would grow, so
// that a page the HTML parser would take too long over is refused before the
// parser sees it.
//
// Why the depth: the HTML5 tree builder walks its stack of open elements for
// most tokens (every block start tag looks for an open <p>, every end tag for
// its element, every character under a formatting element checks that
// element), so its work is about the page's length times that stack's depth.
// Ordinary markup stays a few dozen elements deep whatever its length; a
// hostile one stays unclosed (100,000 <div> in 0.5 MB kept the parser busy
// for half a minute) or makes the builder clone its formatting elements at
// every paragraph. With the depth bounded, the parse is linear in the page.
//
// The measure follows the tree builder's rules where they open and close
// elements: void elements, raw text (script, style, textarea, title ...),
// comments and doctypes, the implied end of <p>, <li>, <dd>, <dt>, <option>
// and table parts, the implied table body, row and column group, end tags
// that stop at a special element or at the edge of their scope, a select's
// own reading of tags, the one form of a page, formatting elements that
// stay active when closed by others and are opened again (cloned) before the
// next text or tag, SVG and MathML content with its self-closing tags, and
// the parser's own vocabulary (every tag name it does not know is one to it).
// Ordinary markup is measured at the depth the parser builds. Where the
// parser's rules are its own (a formatting element misnested around a
// block), the measure keeps the stack deeper than the parser does. Markup
// that no page of rate boxes holds is refused outright: a template whose
// content is table parts, SVG or MathML elements named as the parts of a
// table, a select or a document.
//
// The limits (`LimitesMarcado`) are stated once here, with what they cost:
// - the page's bytes: the HTTP client's body cap, 4 MiB;
// - `elementos`: 2^19 elements (start tags and clones). A 4 MiB page of
//   rate boxes (5 elements in 150 bytes) holds 136,000;
// - `profundidad`: 256 open elements. Real pages stay under 40;
// - `irregularidades`: 256 tags that the builder drops, end tags that close
//   nothing, and misnested formatting elements. A hand-written page has a
//   few; each lets the parser's stack differ a little from the measure's.
// Tried on random markup of every construct above, alone and repeated, the
// measure never came below three quarters of the parser's depth: within
// the limits the parser's stack stays under 342, and its work under the
// page's length times that. The largest page that passes, 4 MiB of rate
// boxes, took 1.4 to 2 s to parse and search on the machine the project is
// built on (RelWithDebInfo build, other builds running), 50 ms of it the
// measure.
//
// Thread safety: a free function without shared state.
#include <cstddef>
#include <string_view>

namespace velmora {

struct LimitesMarcado {
  std::size_t elementos = std::size_t{1} << 19;
  std::size_t profundidad = 256;
  std::size_t irregularidades = 256;
};

struct FormaMarcado {
  // Elements met before the measure ended (all of them when `dentro`).
  std::size_t elementos = 0;
  // The deepest stack of open elements met, the implied <html> and <body>
  // included.
  std::size_t profundidad = 0;
  // Tags that the tree builder drops, end tags that close nothing and
  // misnested formatting elements.
  std::size_t irregularidades = 0;
  // False when a limit was passed: the measure stops there.
  bool dentro = true;
};

[[nodiscard]] FormaMarcado medir_forma(std::string_view html, const LimitesMarcado& limites = {});

}  // namespace velmora
