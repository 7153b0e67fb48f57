/*
 * Holds Sanitize to exact output on small inputs, one rule of the markup per test. Most tests pass
 * a table of name, input and wanted output to RunCases, while longer figures and inputs that do
 * not fit the table are compared directly, and the last test asks AllowedURL about single
 * addresses. Whole strings are compared, so attribute order, quoting, escapes and line ends count
 * as much as what is removed. The tests share no state and may run in any order.
 */
#include "sanitize/sanitize.h"

#include <gtest/gtest.h>

#include "sanitize/policy.h"

namespace sanitize {
namespace {

// One row of a test table. The fields point to string literals, which are read up to their first
// NUL, so an input that contains a NUL cannot be a row here and needs a std::string of explicit
// length.
struct Case {
  const char* name;
  const char* in;
  // The complete output, not a part to look for: a harmless change such as writing controls
  // instead of controls="" fails the row too.
  const char* want;
};

// Runs each row through Sanitize on its own, so rows do not influence each other and their order
// is free.
void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure. The reported position
    // is this line for all tables alike, so the row's name and input are printed to tell which one
    // failed.
    EXPECT_EQ(Sanitize(c.in), c.want) << c.name << ": " << c.in;
  }
}

// Two kinds of removal are told apart here. Script, style, noscript, textarea, title and object go
// with their content, while form and body lose only their tags, so "go" inside the form survives
// although its input does not. Moving an element from one kind to the other changes which text
// readers see.
TEST(Sanitize, RemovesScriptsAndHandlers) {
  // An unclosed script runs to the end of the input, which is why "a<script>alert(1)<p>b</p>"
  // leaves just "a". An img whose only attribute is refused disappears altogether, but with a good
  // src it stays and loses only the handler.
  RunCases({
      {"script element", "<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
      {"script in text", "x<script src=\"//evil/x.js\"></script>y", "xy"},
      {"style element", "<style>p{color:red}</style>t", "t"},
      {"upper-case script", "<SCRIPT>alert(1)</SCRIPT>ok", "ok"},
      {"unclosed script eats the rest", "a<script>alert(1)<p>b</p>", "a"},
      {"event handler", "<p onclick=\"alert(1)\">x</p>", "<p>x</p>"},
      {"handler on img", "<img src=\"x.png\" onerror=\"alert(1)\">", "<img src=\"x.png\">"},
      {"handler only: img goes", "<img onerror=\"alert(1)\">", ""},
      {"body onload", "<body onload=\"alert(1)\">x</body>", "x"},
      {"noscript", "<noscript><p>hidden</p></noscript>v", "v"},
      {"textarea", "<textarea><b>x</b></textarea>y", "y"},
      {"title", "<title>t</title>y", "y"},
      {"form unwrapped", "<form action=\"/x\"><input name=\"q\">go</form>", "go"},
      {"object", "<object data=\"x.swf\"><param name=\"a\">fallback</object>z", "z"},
      {"embed", "<embed src=\"x.swf\">z", "z"},
      {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">z", "z"},
      {"base", "<base href=\"http://evil/\">z", "z"},
      {"link element", "<link rel=\"stylesheet\" href=\"x.css\">z", "z"},
  });
}

// A refused address costs the element that attribute and nothing else. The link text stays, and
// the a tags around it go only because no attribute is left, giving "j"; the img with a data
// address keeps its alt and so its tag. A colon makes a scheme only if no slash comes before it,
// so "a/b:c" is a relative path.
TEST(Sanitize, ChecksURLSchemes) {
  // The scheme must be judged after character references are decoded. In "&#x6A&#x61vascript:" the
  // first reference ends at the next ampersand and the second at "v", which is no hex digit, so
  // the value reads "javascript:". Browsers also drop tabs and line ends inside an address and
  // blanks or control characters before it, so those spellings have to be refused as well.
  RunCases({
      {"http", "<a href=\"http://x.org/\">l</a>", "<a href=\"http://x.org/\" rel=\"nofollow\">l</a>"},
      {"mailto", "<a href=\"mailto:a@b.c\">m</a>", "<a href=\"mailto:a@b.c\" rel=\"nofollow\">m</a>"},
      {"relative", "<a href=\"/post/x?a=1&amp;b=2\">r</a>",
       "<a href=\"/post/x?a=1&amp;b=2\" rel=\"nofollow\">r</a>"},
      {"protocol relative", "<img src=\"//x.org/a.png\">", "<img src=\"//x.org/a.png\">"},
      {"colon after slash is a path", "<a href=\"a/b:c\">p</a>",
       "<a href=\"a/b:c\" rel=\"nofollow\">p</a>"},
      {"upper-case scheme", "<a href=\"HTTPS://x.org\">u</a>",
       "<a href=\"HTTPS://x.org\" rel=\"nofollow\">u</a>"},
      {"javascript", "<a href=\"javascript:alert(1)\">j</a>", "j"},
      {"mixed case", "<a href=\"JaVaScRiPt:alert(1)\">j</a>", "j"},
      {"decimal entities", "<a href=\"&#106;&#97;vascript:alert(1)\">j</a>", "j"},
      {"hex entities, no semicolons", "<a href=\"&#x6A&#x61vascript:alert(1)\">j</a>", "j"},
      {"named entity colon", "<a href=\"javascript&colon;alert(1)\">j</a>", "j"},
      {"embedded tab", "<a href=\"java\tscript:alert(1)\">j</a>", "j"},
      {"embedded tab entity", "<a href=\"java&#x09;script:alert(1)\">j</a>", "j"},
      {"embedded newline", "<a href=\"java\nscript:alert(1)\">j</a>", "j"},
      {"leading blanks", "<a href=\"  javascript:alert(1)\">j</a>", "j"},
      {"leading control", "<a href=\"&#1;javascript:alert(1)\">j</a>", "j"},
      {"unquoted", "<a href=javascript:alert(1)>j</a>", "j"},
      {"vbscript", "<a href=\"vbscript:msgbox(1)\">v</a>", "v"},
      {"data in img", "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\" alt=\"x\">", "<img alt=\"x\">"},
      {"data in link", "<a href=\"data:text/html,<script>alert(1)</script>\">d</a>", "d"},
      {"bad scheme start", "<a href=\"1http:x\">b</a>", "b"},
      {"cite URL", "<blockquote cite=\"javascript:x\">q</blockquote>", "<blockquote>q</blockquote>"},
      {"video src and poster", "<video src=\"javascript:x\" poster=\"/a.webp\" controls></video>",
       "<video poster=\"/a.webp\" controls=\"\"></video>"},
      {"source src", "<video><source src=\"/a.mp4\" type=\"video/mp4\"><source src=\"javascript:x\"></video>",
       "<video><source src=\"/a.mp4\" type=\"video/mp4\"></video>"},
  });
}

// The nofollow mark depends on an href that survives the address check, on area as well as on a.
// With "javascript:x" refused, rel="me" is kept as it was and gains nothing. An a whose attributes
// are all dropped, as with name alone, is unwrapped to its text.
TEST(Sanitize, AddsNofollowToLinks) {
  // Existing rel words keep their place: "noopener" becomes "noopener nofollow", "nofollow me"
  // stays as it is, and an empty rel becomes "nofollow" without a leading blank. Where the input
  // has no rel, the new one follows the attributes already there.
  RunCases({
      {"added", "<a href=\"/p/\">x</a>", "<a href=\"/p/\" rel=\"nofollow\">x</a>"},
      {"appended", "<a href=\"/p/\" rel=\"noopener\">x</a>",
       "<a href=\"/p/\" rel=\"noopener nofollow\">x</a>"},
      {"kept once", "<a rel=\"nofollow me\" href=\"/p/\">x</a>",
       "<a rel=\"nofollow me\" href=\"/p/\">x</a>"},
      {"empty rel", "<a href=\"/p/\" rel=\"\">x</a>", "<a href=\"/p/\" rel=\"nofollow\">x</a>"},
      {"area", "<map name=\"m\"><area shape=\"rect\" coords=\"0,0,10,10\" href=\"/a\"></map>",
       "<map name=\"m\"><area shape=\"rect\" coords=\"0,0,10,10\" href=\"/a\" rel=\"nofollow\"></map>"},
      {"a without href", "<a>plain</a>", "plain"},
      {"a with name only", "<a name=\"x\">plain</a>", "plain"},
      {"a with a title but no href", "<a title=\"t\">x</a>", "<a title=\"t\">x</a>"},
      {"a with a bad href only", "<a href=\"javascript:x\" rel=\"me\">x</a>", "<a rel=\"me\">x</a>"},
  });
}

// Values are decoded first and escaped on output, so "&amp;" does not turn into "&amp;amp;" and a
// reference such as "&eacute;" comes out as the character itself. Double quotes are escaped in
// text too, not only in attribute values.
TEST(Sanitize, EscapesTextAndAttributes) {
  // A quote is handled by the rule of its attribute. The title with a quote fails the check of its
  // value and is dropped, while class and href accept theirs and write it as &quot;, so the value
  // cannot end early and start a new attribute. Unlike a, an abbr without attributes keeps its
  // tags.
  RunCases({
      {"text", "a &amp; b &lt;c&gt; \"q\"", "a &amp; b &lt;c&gt; &quot;q&quot;"},
      {"bare ampersand and angle", "1 < 2 & 3 > 2", "1 &lt; 2 &amp; 3 &gt; 2"},
      {"attribute breakout", "<abbr title='a\"b'>x</abbr>", "<abbr>x</abbr>"},
      {"class with quotes", "<span class='a\"><script>alert(1)</script>'>x</span>",
       "<span class=\"a&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">x</span>"},
      {"href with quote", "<a href='/x\"onmouseover=\"alert(1)'>x</a>",
       "<a href=\"/x&quot;onmouseover=&quot;alert(1)\" rel=\"nofollow\">x</a>"},
      {"entities decoded then escaped", "&eacute;&#x263A;&nbsp;", "é☺\u00a0"},
      // A raw carriage return would read back as a line feed.
      {"carriage return from a reference", "a&#13;b<span class=\"x&#13;y\">c</span>",
       "a&#13;b<span class=\"x&#13;y\">c</span>"},
  });
}

// The output must be balanced whatever the input: open elements are closed at the end, innermost
// first, and stray end tags are ignored. The exception is a stray </p>, which yields an empty
// paragraph as it does in browsers.
TEST(Sanitize, RepairsMalformedMarkup) {
  // In the split script tag, the name runs on to the first ">", making one unknown element called
  // "scr<script"; "ipt>alert(1)" is then plain text and the later </script> matches nothing. For
  // pre, a reader drops one line end right after the tag, so content that itself begins with a
  // line end is written with one more: two go in, one is content, two come out.
  RunCases({
      {"unclosed tags", "<p><b>bold<i>both", "<p><b>bold<i>both</i></b></p>"},
      // Formatting elements closed early are not re-opened (see tree_builder.h).
      {"misnested", "<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
      {"stray end tags", "</div>a</p>b", "a<p></p>b"},
      {"no html or body wrapper", "<html><body><p>x</p></body></html>", "<p>x</p>"},
      {"leading blanks kept", "  x", "  x"},
      {"body end tag", "a</body>b<!--c--></html>d", "abd"},
      {"head inside", "<head><title>t</title></head>x", "x"},
      {"comment", "a<!-- secret -->b", "ab"},
      {"comment hiding a script", "<!--<script>alert(1)</script>-->ok", "ok"},
      {"conditional comment", "<!--[if IE]><script>alert(1)</script><![endif]-->ok", "ok"},
      {"unclosed comment", "a<!-- b <p>c</p>", "a"},
      {"broken tag", "<img src=x onerror=alert(1)//", ""},
      {"tag in attribute", "<p title=\"<script>\">x</p>", "<p>x</p>"},
      {"split script tag", "<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
      {"unknown element", "<foo-bar x=\"1\">kept</foo-bar>", "kept"},
      {"pre keeps a leading line end", "<pre>\n\ncode</pre>", "<pre>\n\ncode</pre>"},
      {"void element", "a<br>b<hr/>c", "a<br>b<hr>c"},
      {"list", "<ul type=\"disc\"><li value=\"3\">a<li>b</ul>",
       "<ul type=\"disc\"><li value=\"3\">a</li><li>b</li></ul>"},
      {"table", "<table><tr><td colspan=\"2\" onclick=\"x\">c</td></tr></table>",
       "<table><tr><td colspan=\"2\">c</td></tr></table>"},
  });
}

// Where a tag, comment or raw text ends must be decided just as a browser decides it. If the two
// disagreed, text that is harmless to one reader could be markup to the other.
TEST(Sanitize, SplitsMarkupAsBrowsersDo) {
  RunCases({
      {"empty comment", "a<!-->b", "ab"},
      {"empty comment with a dash", "a<!--->b", "ab"},
      {"comment ended by --!>", "a<!-- x --!>b", "ab"},
      {"dashes and a space do not end a comment", "a<!-- x -- >c-->b", "ab"},
      {"three dashes end a comment", "a<!--x--->b", "ab"},
      {"bogus comment", "a<!x>b", "ab"},
      {"processing instruction", "a<?x y>b", "ab"},
      {"end tag starting with a digit", "a</3>b", "ab"},
      {"empty end tag", "a</>b", "ab"},
      {"doctype", "a<!DOCTYPE html>b", "ab"},
      {"CDATA outside foreign content", "<![CDATA[x]]>y", "y"},
      {"CDATA in svg hides an end tag", "<svg><![CDATA[</svg>x]]></svg>y", "y"},
      {"less-than as text", "a < b <3 </", "a &lt; b &lt;3 &lt;/"},
      {"quoted value holds >", "<p class=\"a>b\">x</p>", "<p class=\"a&gt;b\">x</p>"},
      {"no space between attributes", "<p class='x'id=\"y\">z</p>", "<p class=\"x\" id=\"y\">z</p>"},
      {"slash between name and attribute", "<p/class=\"x\">y</p>", "<p class=\"x\">y</p>"},
      {"slash ends an unquoted value", "<p class=x/>y", "<p class=\"x/\">y</p>"},
      {"first of repeated attributes wins", "<p class=\"a\" class=\"b\">x</p>", "<p class=\"a\">x</p>"},
      {"first href wins even when refused", "<a href=\"javascript:x\" href=\"/a\">x</a>", "x"},
      {"names in any case", "<P CLASS=\"a\">x</P>", "<p class=\"a\">x</p>"},
      {"references in a value", "<p class=\"&quot;&amp;&lt;\">x</p>", "<p class=\"&quot;&amp;&lt;\">x</p>"},
      {"legacy reference before = in a URL", "<a href=\"/?a=1&copy=2\">x</a>",
       "<a href=\"/?a=1&amp;copy=2\" rel=\"nofollow\">x</a>"},
      {"legacy reference in text", "&copy=2", "\u00a9=2"},
      {"script hides markup after a nested script in a comment",
       "<script><!--<script>x</script>--><p>hidden</p></script>shown", "shown"},
      {"script end tag with a space", "<script>a</script >b", "b"},
      {"script end tag needs the whole name", "<script>a</scripty>b</script>c", "c"},
      {"end tag attributes hold >", "<style>a</style b=\"</style>\">c", "c"},
      {"title is text", "<title><b>x</b></title>y", "y"},
      {"textarea is text", "<textarea>a</p></textarea>b", "b"},
      {"xmp is text", "<xmp><b>x</b></xmp>y", "y"},
      {"plaintext takes the rest", "<plaintext></plaintext>x", ""},
      {"iframe content is text", "<iframe src=\"https://www.youtube-nocookie.com/embed/k\"><p>x</p></iframe>y",
       "<iframe src=\"https://www.youtube-nocookie.com/embed/k\"></iframe>y"},
      {"line ends", "a\r\nb\rc", "a\nb\nc"},
      {"malformed UTF-8", "a\xFF" "b\xE2\x82", "a\uFFFDb\uFFFD"},
      {"first line end of pre", "<pre>\nx</pre>", "<pre>x</pre>"},
  });
  // The length of 3 is needed because a string built from the bare literal would end at the NUL
  // and hold just "a"; the check would then never reach the "b" behind it.
  EXPECT_EQ(Sanitize(std::string("a\0b", 3)), "ab") << "NUL in text";
}

// End tags may be left out or come in the wrong place, and the tree must still come out as the
// author of the page sees it. Tables are the visible difference from a browser's tree: rows stand
// directly in the table, with no tbody added.
TEST(Sanitize, NestsAsBrowsersDo) {
  // An inner list or cell shields what is around it: the li of the inner ul does not close the
  // outer li, and </div> inside a td cannot reach the div outside the table. Any heading end tag
  // closes the open heading, so in "<h1>a<h2>b</h1>c" the h2 ends at </h1>. An unknown element is
  // not written but still holds its place, so </x-a> also closes the b opened inside it.
  RunCases({
      {"block closes p", "<p>a<div>b</div>", "<p>a</p><div>b</div>"},
      {"p closes p", "<p>a<p>b", "<p>a</p><p>b</p>"},
      {"nested lists", "<ul><li>a<ul><li>b</ul><li>c</ul>",
       "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
      {"definition list", "<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>"},
      {"cells and rows", "<table><tr><td>a<td>b<tr><td>c</table>",
       "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"},
      {"nested table", "<table><tr><td><table><tr><td>a</table>b</table>",
       "<table><tr><td><table><tr><td>a</td></tr></table>b</td></tr></table>"},
      {"end tag does not cross a cell", "<div><table><tr><td></div>x</td></tr></table></div>",
       "<div><table><tr><td>x</td></tr></table></div>"},
      {"heading closes heading", "<h1>a<h2>b</h1>c", "<h1>a</h1><h2>b</h2>c"},
      {"link closes link", "<a href=\"/1\">a<a href=\"/2\">b</a>",
       "<a href=\"/1\" rel=\"nofollow\">a</a><a href=\"/2\" rel=\"nofollow\">b</a>"},
      {"end br", "a</br>b", "a<br>b"},
      {"image is img", "<image src=\"/a.png\">", "<img src=\"/a.png\">"},
      {"unknown element keeps nesting", "<x-a><b>a</x-a>b", "<b>a</b>b"},
  });
}

TEST(Sanitize, DeepNesting) {
  // Unclosed elements nested deeper than any page needs: the output nests 512
  // of them and closes every one.
  std::string in, want;
  // 20000 is far above the limit of 512, so the result shows a cap and not merely that deep input
  // survives.
  for (int i = 0; i < 20000; ++i) in += "<div>";
  for (int i = 0; i < 512; ++i) want += "<div>";
  for (int i = 0; i < 512; ++i) want += "</div>";
  // Compared inside EXPECT_TRUE so that a failure does not print both strings; the wanted one
  // alone has 512 * 11 = 5632 characters.
  EXPECT_TRUE(Sanitize(in) == want);
}

// svg and math go with all their content, text included, even where math allows HTML inside, as in
// mtext. An HTML start tag such as p directly in svg ends the svg, as in browsers, so the
// paragraph is ordinary content and is kept, and the </svg> after it is a stray end tag.
TEST(Sanitize, DropsForeignContent) {
  RunCases({
      {"svg", "<svg onload=\"alert(1)\"><circle r=\"4\"/></svg>x", "x"},
      {"svg script", "<svg><script>alert(1)</script><text>t</text></svg>x", "x"},
      {"svg animate", "<svg><a xlink:href=\"javascript:alert(1)\"><text>c</text></a></svg>", ""},
      {"math", "<math><mtext><a href=\"javascript:x\">m</a></mtext></math>y", "y"},
      {"html breaks out of svg", "<svg><p>para</p></svg>", "<p>para</p>"},
  });
}

// Each attribute is checked by itself: a bad value removes that attribute and leaves its
// neighbours. Elements differ in what happens when none remain: p, details and li stay as bare
// tags, while time and meter are unwrapped to their text. Boolean attributes are written with an
// empty value, and open="x" is refused.
TEST(Sanitize, AttributeRules) {
  // A style is not filtered but replaced: if it hides the element, exactly "display:none;" is
  // written, so "color: red; DISPLAY : None" loses its colour; other styles go entirely. A srcset
  // stands or falls as a whole, so one view from another host removes the attribute although the
  // first view is local.
  RunCases({
      {"globals", "<p dir=\"RTL\" lang=\"en\" id=\"h-1\" title=\"A (b), c.\">x</p>",
       "<p dir=\"RTL\" lang=\"en\" id=\"h-1\" title=\"A (b), c.\">x</p>"},
      {"lang is letters only", "<p lang=\"en-GB\">x</p><p lang=\"e1\">y</p><p lang=\"de\">z</p>",
       "<p>x</p><p>y</p><p lang=\"de\">z</p>"},
      {"id is checked whole", "<p id=\"a b\">x</p><p id=\"x<y\">y</p><p id=\"fig.1:a_b\">z</p>",
       "<p>x</p><p>y</p><p id=\"fig.1:a_b\">z</p>"},
      {"unicode heading id", "<h2 id=\"grüße-1\">G</h2>", "<h2 id=\"grüße-1\">G</h2>"},
      {"bad globals", "<p dir=\"up\" lang=\"1\" id=\"!!\" title=\"a:b\">x</p>", "<p>x</p>"},
      {"unicode title", "<span title=\"Grüße 日本\">x</span>", "<span title=\"Grüße 日本\">x</span>"},
      {"aria and class", "<div aria-label=\"a<b\" aria-description=\"d\" class=\"x y\">z</div>",
       "<div aria-label=\"a&lt;b\" aria-description=\"d\" class=\"x y\">z</div>"},
      {"style display none", "<div style=\"display:none;\">x</div>", "<div style=\"display:none;\">x</div>"},
      {"style display none spaced", "<div style=\"color: red; DISPLAY : None\">x</div>",
       "<div style=\"display:none;\">x</div>"},
      {"style other", "<div style=\"background:url(javascript:x)\">x</div>", "<div>x</div>"},
      {"style display block", "<div style=\"display:block\">x</div>", "<div>x</div>"},
      {"img rules", "<img src=\"/a.webp\" alt=\"A cat\" width=\"50%\" height=\"20\" loading=\"lazy\" align=\"left\">",
       "<img src=\"/a.webp\" alt=\"A cat\" width=\"50%\" height=\"20\" align=\"left\">"},
      {"img bad values", "<img src=\"/a\" width=\"20px\" align=\"centre\" alt=\"a<b\">", "<img src=\"/a\">"},
      {"img views of the site", "<img src=\"/a.webp\" srcset=\"/a.webp 320w, /b.webp 640w\" sizes=\"(max-width: 640px) 100vw, 640px\">",
       "<img src=\"/a.webp\" srcset=\"/a.webp 320w, /b.webp 640w\" sizes=\"(max-width: 640px) 100vw, 640px\">"},
      {"img views of another host", "<img src=\"/a.webp\" srcset=\"/a.webp 320w, https://evil.example/b 640w\">",
       "<img src=\"/a.webp\">"},
      {"img usemap", "<img src=\"/a\" usemap=\"#m1\"><img src=\"/b\" usemap=\"m1\">",
       "<img src=\"/a\" usemap=\"#m1\"><img src=\"/b\">"},
      {"time", "<time datetime=\"2024-05-01T10:00:00.5+02:00\">t</time><time datetime=\"soon\">u</time>",
       "<time datetime=\"2024-05-01T10:00:00.5+02:00\">t</time>u"},
      {"details", "<details open><summary>s</summary>d</details><details open=\"x\">e</details>",
       "<details open=\"\"><summary>s</summary>d</details><details>e</details>"},
      {"list types", "<ol type=\"A\"><li type=\"i\" value=\"x\">a</li></ol><ul type=\"B\"></ul>",
       "<ol type=\"A\"><li type=\"i\">a</li></ol><ul></ul>"},
      {"cells", "<table><tr><th scope=\"col\" nowrap headers=\"a b\" abbr=\"x\">h</th>"
                "<td scope=\"all\" rowspan=\"x\" valign=\"top\">d</td></tr></table>",
       "<table><tr><th scope=\"col\" nowrap=\"\" headers=\"a b\" abbr=\"x\">h</th>"
       "<td valign=\"top\">d</td></tr></table>"},
      {"meter", "<meter value=\"0.5\" max=\"1\" min=\"x\">m</meter>",
       "<meter value=\"0.5\" max=\"1\">m</meter>"},
      {"meter without attributes", "<meter>m</meter>", "m"},
      {"del cite is text", "<del cite=\"http://x\" datetime=\"2020-01-02\">d</del>",
       "<del datetime=\"2020-01-02\">d</del>"},
      {"site elements", "<nav><button type=\"submit\">b</button></nav><figure><figcaption>c</figcaption></figure>",
       "<nav><button>b</button></nav><figure><figcaption>c</figcaption></figure>"},
      {"track", "<video controls><track default kind=\"captions\" label=\"English\" src=\"/t.vtt\" srclang=\"en\" onload=\"x\"></video>",
       "<video controls=\"\"><track default=\"\" kind=\"captions\" label=\"English\" src=\"/t.vtt\" srclang=\"en\"></video>"},
      {"audio", "<audio controls preload=\"none\" src=\"/a.mp3\" crossorigin=\"x\"></audio>",
       "<audio controls=\"\" preload=\"none\" src=\"/a.mp3\"></audio>"},
  });
}

// A frame may load only the privacy-enhanced embed address followed by a key. Without a kept
// attribute the iframe goes, and what stands between its tags is dropped in either case, since it
// is text and not markup.
TEST(Sanitize, IframeOnlyForVideoEmbeds) {
  // Put into both the input and the wanted output, so the permission list has to come back
  // unchanged. A different one, such as "camera" below, is refused.
  const std::string allow =
      "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share";
  const std::string embed =
      "<iframe width=\"640\" height=\"360\" src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" "
      "title=\"YouTube video player\" frameborder=\"0\" allow=\"" + allow +
      "\" referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen></iframe>";
  // Nothing but the bare allowfullscreen changes, to allowfullscreen="". A table row could not
  // hold this case, because the text is assembled at run time and a row takes pointers to
  // characters.
  EXPECT_EQ(Sanitize(embed),
            "<iframe width=\"640\" height=\"360\" src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" "
            "title=\"YouTube video player\" frameborder=\"0\" allow=\"" + allow +
            "\" referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen=\"\"></iframe>");
  // With src refused, the first frame stays because its width is valid, but it has no address to
  // load. The look-alike host shows that the match must include the slash after the host name:
  // "youtube-nocookie.com.evil" begins like the real one and differs just there. A query after the
  // key is accepted.
  RunCases({
      {"other host", "<iframe src=\"https://evil.example/embed/x\" width=\"1\"></iframe>",
       "<iframe width=\"1\"></iframe>"},
      {"plain youtube", "<iframe src=\"https://www.youtube.com/embed/x\"></iframe>", ""},
      {"look-alike host", "<iframe src=\"https://www.youtube-nocookie.com.evil/embed/x\"></iframe>", ""},
      {"no key", "<iframe src=\"https://www.youtube-nocookie.com/embed/\"></iframe>", ""},
      {"key then anything", "<iframe src=\"https://www.youtube-nocookie.com/embed/a?start=5\"></iframe>",
       "<iframe src=\"https://www.youtube-nocookie.com/embed/a?start=5\"></iframe>"},
      {"other allow", "<iframe allow=\"camera\" referrerpolicy=\"unsafe-url\" title=\"a:b\"></iframe>",
       "<iframe title=\"a:b\"></iframe>"},
      {"content dropped", "<iframe title=\"t\"><script>alert(1)</script></iframe>",
       "<iframe title=\"t\"></iframe>"},
      {"srcdoc", "<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>", ""},
  });
}

// Readers' pages rely on these figures passing through with their class names and inline
// display:none intact: the classes tell the covering figure from the hidden one. A tightening of
// the attribute rules that breaks the site's own output shows here.
TEST(Sanitize, KeepsSiteMedia) {
  // A censored video post with a content warning that is also adult, as the
  // media figure writes it.
  const std::string figure =
      "<figure class=\"censor cw\">\n"
      "<img loading=\"lazy\" src=\"/img/v.webp?v=1\" width=\"640\" height=\"360\" "
      "alt=\"Blurred image to censor the details.\">\n"
      "<div>\n<h2>&#x26A0; Content Warning &#x26A0;</h2>\n<p>Spiders</p>\n<div>\n"
      "<button class=\"censored adult\" style=\"display:none;\">\n"
      "<strong>Reveal Content</strong></button>\n</div>\n"
      "<p class=\"censor adult\">\n<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n"
      "</div>\n</figure>\n"
      "<figure class=\"censored cw\" style=\"display:none;\">\n"
      "<video width=\"640\" height=\"360\" controls preload=\"metadata\" "
      "poster=\"/img/v.webp?v=2\" aria-description=\"A spider &amp; a web\">\n"
      "<source src=\"/av/v.mp4?v=3\" type=\"video/mp4\">\n"
      "<track kind=\"captions\" srclang=\"en\" label=\"English\" src=\"/track/en.vtt\" default>\n"
      "<track kind=\"subtitles\" srclang=\"de\" label=\"Deutsch\" src=\"/track/de.vtt\">\n"
      "</video>\n"
      "<figcaption>\n<em class=\"media-name\"><a href=\"/post/spider/\">Spider</a></em>\n"
      " : A <em>big</em> one</figcaption>\n</figure>\n";
  // Four differences from the input are expected: loading is dropped, numeric references become
  // characters, boolean attributes gain an empty value, and the caption's link gains nofollow. The
  // line ends between tags are text and must all survive. The emoji needs the eight-digit \U form
  // because its code point is above FFFF.
  EXPECT_EQ(Sanitize(figure),
            "<figure class=\"censor cw\">\n"
            "<img src=\"/img/v.webp?v=1\" width=\"640\" height=\"360\" "
            "alt=\"Blurred image to censor the details.\">\n"
            "<div>\n<h2>\u26A0 Content Warning \u26A0</h2>\n<p>Spiders</p>\n<div>\n"
            "<button class=\"censored adult\" style=\"display:none;\">\n"
            "<strong>Reveal Content</strong></button>\n</div>\n"
            "<p class=\"censor adult\">\n<em>\U0001F51E For <strong>adults</strong> only!</em>\n</p>\n"
            "</div>\n</figure>\n"
            "<figure class=\"censored cw\" style=\"display:none;\">\n"
            "<video width=\"640\" height=\"360\" controls=\"\" preload=\"metadata\" "
            "poster=\"/img/v.webp?v=2\" aria-description=\"A spider &amp; a web\">\n"
            "<source src=\"/av/v.mp4?v=3\" type=\"video/mp4\">\n"
            "<track kind=\"captions\" srclang=\"en\" label=\"English\" src=\"/track/en.vtt\" default=\"\">\n"
            "<track kind=\"subtitles\" srclang=\"de\" label=\"Deutsch\" src=\"/track/de.vtt\">\n"
            "</video>\n"
            "<figcaption>\n<em class=\"media-name\"><a href=\"/post/spider/\" rel=\"nofollow\">Spider</a></em>\n"
            " : A <em>big</em> one</figcaption>\n</figure>\n");

  // The audio counterpart, where an aside takes the place of the covering figure because there is
  // no picture to blur.
  const std::string aside =
      "<aside class=\"censor adult\">\n<div>\n<p class=\"censor adult\">\n"
      "<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n</div>\n</aside>\n"
      "<figure class=\"censored adult\" style=\"display:none;\">\n"
      "<audio controls preload=\"metadata\" aria-description=\"Rain\">\n"
      "<source src=\"/av/a.mp3\" type=\"audio/mpeg\">\n</audio>\n</figure>\n";
  // Only the decoded emoji and controls="" differ from the input.
  EXPECT_EQ(Sanitize(aside),
            "<aside class=\"censor adult\">\n<div>\n<p class=\"censor adult\">\n"
            "<em>\U0001F51E For <strong>adults</strong> only!</em>\n</p>\n</div>\n</aside>\n"
            "<figure class=\"censored adult\" style=\"display:none;\">\n"
            "<audio controls=\"\" preload=\"metadata\" aria-description=\"Rain\">\n"
            "<source src=\"/av/a.mp3\" type=\"audio/mpeg\">\n</audio>\n</figure>\n");

  const std::string embed =
      "<figure>\n<iframe width=\"360\" height=\"640\" "
      "src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" title=\"YouTube video player\" "
      "frameborder=\"0\" allow=\"accelerometer; autoplay; clipboard-write; encrypted-media; "
      "gyroscope; picture-in-picture; web-share\" referrerpolicy=\"strict-origin-when-cross-origin\" "
      "allowfullscreen></iframe><figcaption>\n</figcaption>\n</figure>\n";
  std::string want = embed;
  // The search includes the closing ">", and the 16 characters replaced are the 15 of the
  // attribute name plus that bracket. The text must occur in embed: replace throws if find returns
  // npos.
  want.replace(want.find("allowfullscreen>"), 16, "allowfullscreen=\"\">");
  EXPECT_EQ(Sanitize(embed), want);
}

// Covers markup found in post bodies rather than media blocks: a hidden figure around a linked
// picture, a heading with an id to link to, and a link whose address is a bare item id.
TEST(Sanitize, KeepsSiteMarkup) {
  // A censored figure as the site writes it into post bodies.
  const char* censored =
      "<figure class=\"censored cw\" style=\"display:none;\"><a href=\"/p/cat/\">"
      "<img src=\"/img/cat.webp\" alt=\"cat\" width=\"640\" height=\"480\" loading=\"lazy\"></a>"
      "<figcaption>My <em>cat</em></figcaption></figure>";
  EXPECT_EQ(Sanitize(censored),
            "<figure class=\"censored cw\" style=\"display:none;\"><a href=\"/p/cat/\" rel=\"nofollow\">"
            "<img src=\"/img/cat.webp\" alt=\"cat\" width=\"640\" height=\"480\"></a>"
            "<figcaption>My <em>cat</em></figcaption></figure>");
  EXPECT_EQ(Sanitize("<h2 id=\"my-heading\">My heading</h2>"), "<h2 id=\"my-heading\">My heading</h2>");
  // The href has no colon, so it counts as a relative address and is kept. The comment vanishes,
  // but the line ends before and after it are text, which leaves two in a row.
  EXPECT_EQ(Sanitize("<a href=\"AAAAAAAAAAAAAAA\">x</a>\n<!--sitelinks: item id AAAAAAAAAAAAAAA: not found-->\n"),
            "<a href=\"AAAAAAAAAAAAAAA\" rel=\"nofollow\">x</a>\n\n");
}

// Asks the address check directly, without markup around it. An address without a scheme is
// allowed, the empty one included; with a scheme it must be http, https or mailto in any case, and
// blanks around the whole address do no harm. ":x" fails because nothing stands before the colon,
// and "x\x7f" fails on its control character although it has no scheme at all.
TEST(AllowedURL, Schemes) {
  struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"", true},          {"#top", true},          {"?q=1", true},
      {"a.png", true},     {"http://x", true},      {" https://x ", true},
      {"MAILTO:a@b", true}, {"ftp://x", false},     {"javascript:x", false},
      {"java script:x", false}, {":x", false},     {"x\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AllowedURL(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace sanitize
