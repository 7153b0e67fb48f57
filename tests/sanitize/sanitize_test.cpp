#include "sanitize/sanitize.h"

#include <gtest/gtest.h>

#include "sanitize/policy.h"

namespace sanitize {
namespace {

struct Case {
  const char* name;
  const char* in;
  const char* want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.want) << c.name << ": " << c.in;
  }
}

TEST(Sanitize, RemovesScriptsAndHandlers) {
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

TEST(Sanitize, ChecksURLSchemes) {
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

TEST(Sanitize, AddsNofollowToLinks) {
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

TEST(Sanitize, EscapesTextAndAttributes) {
  RunCases({
      {"text", "a &amp; b &lt;c&gt; \"q\"", "a &amp; b &lt;c&gt; &quot;q&quot;"},
      {"bare ampersand and angle", "1 < 2 & 3 > 2", "1 &lt; 2 &amp; 3 &gt; 2"},
      {"attribute breakout", "<abbr title='a\"b'>x</abbr>", "<abbr>x</abbr>"},
      {"class with quotes", "<span class='a\"><script>alert(1)</script>'>x</span>",
       "<span class=\"a&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">x</span>"},
      {"href with quote", "<a href='/x\"onmouseover=\"alert(1)'>x</a>",
       "<a href=\"/x&quot;onmouseover=&quot;alert(1)\" rel=\"nofollow\">x</a>"},
      {"entities decoded then escaped", "&eacute;&#x263A;&nbsp;", "é☺\u00a0"},
  });
}

TEST(Sanitize, RepairsMalformedMarkup) {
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

TEST(Sanitize, DeepNesting) {
  // Unclosed elements nested deeper than any page needs: the output nests 512
  // of them and closes every one.
  std::string in, want;
  for (int i = 0; i < 20000; ++i) in += "<div>";
  for (int i = 0; i < 512; ++i) want += "<div>";
  for (int i = 0; i < 512; ++i) want += "</div>";
  EXPECT_TRUE(Sanitize(in) == want);
}

TEST(Sanitize, DropsForeignContent) {
  RunCases({
      {"svg", "<svg onload=\"alert(1)\"><circle r=\"4\"/></svg>x", "x"},
      {"svg script", "<svg><script>alert(1)</script><text>t</text></svg>x", "x"},
      {"svg animate", "<svg><a xlink:href=\"javascript:alert(1)\"><text>c</text></a></svg>", ""},
      {"math", "<math><mtext><a href=\"javascript:x\">m</a></mtext></math>y", "y"},
      {"html breaks out of svg", "<svg><p>para</p></svg>", "<p>para</p>"},
  });
}

TEST(Sanitize, AttributeRules) {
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

TEST(Sanitize, IframeOnlyForVideoEmbeds) {
  const std::string allow =
      "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share";
  const std::string embed =
      "<iframe width=\"640\" height=\"360\" src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" "
      "title=\"YouTube video player\" frameborder=\"0\" allow=\"" + allow +
      "\" referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen></iframe>";
  EXPECT_EQ(Sanitize(embed),
            "<iframe width=\"640\" height=\"360\" src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" "
            "title=\"YouTube video player\" frameborder=\"0\" allow=\"" + allow +
            "\" referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen=\"\"></iframe>");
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
  EXPECT_EQ(Sanitize("<a href=\"AAAAAAAAAAAAAAA\">x</a>\n<!--sitelinks: item id AAAAAAAAAAAAAAA: not found-->\n"),
            "<a href=\"AAAAAAAAAAAAAAA\" rel=\"nofollow\">x</a>\n\n");
}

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
