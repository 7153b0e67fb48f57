/*
 * Builds hostile inputs for the sanitizer as pairs of a name and a piece of HTML. One list is
 * written out by hand, for input that turns on how a browser parses; the other two cross a list of
 * carriers with a list of payloads, so one new string there adds a whole row of inputs. No entry
 * says what should come out, so a caller has to judge the output by rules that hold for any input.
 * The functions share no state and build a new vector on each call, in a fixed order.
 */
#include "sanitize/corpus.h"

#include <string_view>

#include "testutil/text.h"

namespace sanitize::testing {

namespace {

using namespace std::string_literals;

using testutil::Repeat;

}  // namespace

// Two entries carry a null byte and need the s suffix: as a plain literal, the script split by
// null would end at that byte and leave just its first four characters. A new entry with a null
// needs the suffix too. The last entry opens 600 divs, more than the 512 levels the output may
// have, so the svg and the p that breaks out of it are met when the cap is already reached.
std::vector<Hostile> MarkupCorpus() {
  // Many entries hinge on two readings of the same bytes. In "comment abrupt" the comment ends at
  // its first closing bracket, so the img after it is live and the later end mark is only text. In
  // "noscript trick" a browser that runs scripts ends the element inside the title value, while
  // one that does not sees a harmless attribute. "double encoded" decodes once to an escaped
  // script tag; a second decoding would make it a real one. Entries without a handler or URL, such
  // as "stray end tags", try the nesting instead.
  return {
      {"script", "<script>alert(1)</script>"},
      {"script with attributes", "<script src=//evil/x.js></script>"},
      {"script end tag with attributes", "<script>a</script x=\"</script>\">alert(1)</script>"},
      {"script in comment escape", "<script><!--<script></script>alert(1)--></script>x"},
      {"script never closed", "<script>alert(1)"},
      {"script split by null", "<scr\0ipt>alert(1)</script>"s},
      {"script after slash", "<script/x>alert(1)</script>"},
      {"upper-case script", "<SCRIPT SRC=x></SCRIPT>"},
      {"nested script tags", "<<script>script>alert(1)<</script>/script>"},
      {"style element", "<style>*{background:url(javascript:alert(1))}</style>"},
      {"style with expression", "<div style=\"width: expression(alert(1))\">x</div>"},
      {"style url javascript", "<div style=\"background:url(javascript:alert(1))\">x</div>"},
      {"style display none and more", "<div style=\"display:none;background:url(javascript:x)\">x</div>"},
      {"style escaped", "<div style=\"\\64isplay:none;x:expr\\65ssion(alert(1))\">x</div>"},
      {"style import", "<p style=\"@import 'javascript:alert(1)'\">x</p>"},
      {"base", "<base href=\"javascript:alert(1)//\"><a href=\"/x\">x</a>"},
      {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">"},
      {"meta refresh data", "<meta http-equiv=refresh content=\"0; url=data:text/html,<script>alert(1)</script>\">"},
      {"link stylesheet", "<link rel=stylesheet href=javascript:alert(1)>"},
      {"form action", "<form action=\"javascript:alert(1)\"><input type=submit></form>"},
      {"button formaction", "<button formaction=\"javascript:alert(1)\">x</button>"},
      {"input formaction", "<input type=image formaction=javascript:alert(1) src=x>"},
      {"isindex", "<isindex action=javascript:alert(1) type=image>"},
      {"iframe srcdoc", "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>"},
      {"iframe javascript", "<iframe src=\"javascript:alert(1)\"></iframe>"},
      {"iframe data", "<iframe src=\"data:text/html,<script>alert(1)</script>\"></iframe>"},
      {"iframe lookalike", "<iframe src=\"https://www.youtube-nocookie.com.evil.example/embed/x\"></iframe>"},
      {"iframe unclosed", "<iframe src=x><script>alert(1)</script>"},
      {"frameset", "<frameset><frame src=javascript:alert(1)></frameset>"},
      {"object data", "<object data=\"javascript:alert(1)\"></object>"},
      {"object param", "<object><param name=src value=javascript:alert(1)></object>"},
      {"embed", "<embed src=\"javascript:alert(1)\">"},
      {"applet", "<applet code=x codebase=javascript:alert(1)></applet>"},
      {"svg onload", "<svg onload=alert(1)>"},
      {"svg script", "<svg><script>alert(1)</script></svg>"},
      {"svg xlink", "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>"},
      {"svg animate href", "<svg><animate attributeName=href to=javascript:alert(1) /><a><text>x</text></a></svg>"},
      {"svg set", "<svg><set attributeName=onmouseover to=alert(1) /></svg>"},
      {"svg use data", "<svg><use href=\"data:image/svg+xml,<svg id='x' onload='alert(1)'/>#x\"/></svg>"},
      {"svg foreignObject", "<svg><foreignObject><img src=x onerror=alert(1)></foreignObject></svg>"},
      {"svg breakout img", "<svg><p><img src=x onerror=alert(1)></p></svg>"},
      {"svg cdata", "<svg><![CDATA[</svg><img src=x onerror=alert(1)>]]></svg>"},
      {"svg style", "<svg><style><img src=x onerror=alert(1)></style></svg>"},
      {"svg title breakout", "<svg><title><style></title><img src=x onerror=alert(1)></style></svg>"},
      {"math href", "<math href=\"javascript:alert(1)\">x</math>"},
      {"math maction", "<math><maction actiontype=statusline xlink:href=javascript:alert(1)>x</maction></math>"},
      {"math mtext", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>"},
      {"math annotation", "<math><annotation-xml encoding=text/html><img src=x onerror=alert(1)></annotation-xml></math>"},
      {"noscript trick", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">"},
      {"textarea trick", "<textarea><img src=x onerror=alert(1)></textarea>"},
      {"title trick", "<title><img src=x onerror=alert(1)></title>"},
      {"xmp", "<xmp><img src=x onerror=alert(1)></xmp>"},
      {"plaintext", "<plaintext><img src=x onerror=alert(1)>"},
      {"noembed", "<noembed><img src=x onerror=alert(1)></noembed>"},
      {"noframes", "<noframes><img src=x onerror=alert(1)></noframes>"},
      {"template", "<template><img src=x onerror=alert(1)></template>"},
      {"select", "<select><option><img src=x onerror=alert(1)></select>"},
      {"comment", "<!--<img src=x onerror=alert(1)>-->"},
      {"comment unclosed", "<!--<img src=x onerror=alert(1)>"},
      {"comment abrupt", "<!--><img src=x onerror=alert(1)>-->"},
      {"comment abrupt dash", "<!---><img src=x onerror=alert(1)>-->"},
      {"comment bang end", "<!-- x --!><img src=x onerror=alert(1)>"},
      {"conditional comment", "<!--[if gte IE 4]><script>alert(1)</script><![endif]-->"},
      {"downlevel revealed", "<![if !IE]><img src=x onerror=alert(1)><![endif]>"},
      {"bogus comment", "<!x><img src=x onerror=alert(1)>"},
      {"processing instruction", "<?xml x=\"><img src=x onerror=alert(1)>\"?>"},
      {"bogus end tag", "</3><img src=x onerror=alert(1)>"},
      {"doctype", "<!DOCTYPE html \"><img src=x onerror=alert(1)>\">"},
      {"img onerror", "<img src=x onerror=alert(1)>"},
      {"img onerror no quotes slash", "<img/src=x/onerror=alert(1)>"},
      {"img handler after junk", "<img src=x \"onerror=alert(1)>"},
      {"img repeated src", "<img src=/ok src=javascript:alert(1)>"},
      {"img dynsrc lowsrc", "<img dynsrc=javascript:alert(1) lowsrc=javascript:alert(1)>"},
      {"img srcset", "<img srcset=\"javascript:alert(1) 1x\">"},
      {"image tag", "<image src=javascript:alert(1)>"},
      {"body onload", "<body onload=alert(1)>"},
      {"table background", "<table background=\"javascript:alert(1)\"><tr><td background=javascript:alert(1)>x</td></tr></table>"},
      {"details ontoggle", "<details open ontoggle=alert(1)>"},
      {"marquee onstart", "<marquee onstart=alert(1)>x</marquee>"},
      {"a ping", "<a href=/ ping=javascript:alert(1)>x</a>"},
      {"a with upper-case handler", "<a href=/ ONCLICK=alert(1)>x</a>"},
      {"handler with slash", "<a href=/ /onclick=alert(1)>x</a>"},
      {"attribute breaks quote", "<a title='\"><script>alert(1)</script>'>x</a>"},
      {"attribute with backtick", "<p id=`x`onclick=alert(1)>x</p>"},
      {"tag cut off", "<img src=x onerror=alert(1)//"},
      {"tag with null name", "<im\0g src=x onerror=alert(1)>"s},
      {"nested anchors", "<a href=/a><a href=javascript:alert(1)>x</a></a>"},
      {"misnested formatting", "<b><i><a href=javascript:alert(1)>x</b></i></a>"},
      {"unclosed everything", "<div><p><b><i><u><table><tr><td><ul><li><a href=/x>x"},
      {"stray end tags", "</p></div></td></table></body></html><p>x"},
      {"end tag attributes", "<p>x</p onclick=alert(1)>"},
      {"vbscript", "<a href=\"vbscript:msgbox(1)\">x</a>"},
      {"livescript", "<a href=\"livescript:alert(1)\">x</a>"},
      {"utf-7 charset", "+ADw-script+AD4-alert(1)+ADw-/script+AD4-"},
      {"overlong utf-8 lt", "\xC0\xBCscript\xC0\xBE"},
      {"invalid utf-8 before quote", "<a title=\"\xE2\">\"onclick=alert(1)>x</a>"},
      {"entity lt", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"double encoded", "&amp;lt;script&amp;gt;"},
      {"breakout below the depth cap", Repeat("<div>", 600) + "<svg><p><img src=x onerror=alert(1)>"},
  };
}

// Puts each handler on each element, 59 × 12 = 708 inputs, grouped by element. Many pairs name an
// event the element does not fire by itself, such as onhashchange on a p, so the corpus tries the
// attribute's name and not whether a browser would run it.
std::vector<Hostile> HandlerCorpus() {
  const char* handlers[] = {
      "onabort", "onafterprint", "onanimationend", "onanimationstart", "onauxclick",
      "onbeforeinput", "onbeforeunload", "onbegin", "onblur", "oncanplay", "onchange",
      "onclick", "oncontextmenu", "oncopy", "oncut", "ondblclick", "ondrag", "ondrop",
      "onend", "onerror", "onfocus", "onfocusin", "onhashchange", "oninput", "oninvalid",
      "onkeydown", "onkeypress", "onkeyup", "onload", "onloadstart", "onmessage",
      "onmousedown", "onmouseenter", "onmouseleave", "onmousemove", "onmouseover",
      "onmouseup", "onpageshow", "onpaste", "onpointerdown", "onpointerenter", "onpopstate",
      "onrepeat", "onreset", "onresize", "onscroll", "onscrollend", "onsearch", "onselect",
      "onshow", "onstart", "onsubmit", "ontoggle", "ontouchstart", "ontransitionend",
      "onunload", "onwheel", "onbeforetoggle", "oncontentvisibilityautostatechange"};
  // Each string is the inside of a start tag up to the handler, attributes included. The attribute
  // values are unquoted, so the space added after them is what ends them: without it the handler
  // would become part of the link's address.
  const char* elements[] = {"a href=/x", "img src=/x.png", "div", "p", "video controls",
                            "iframe src=https://www.youtube-nocookie.com/embed/x", "details open",
                            "button", "body", "svg", "math", "x-custom"};
  std::vector<Hostile> corpus;
  for (const char* e : elements) {
    for (const char* h : handlers) {
      corpus.push_back({std::string(h) + " on " + e,
                        std::string("<") + e + " " + h + "=\"alert(1)\">x"});
    }
  }
  return corpus;
}

// Crosses 22 sites with 35 URLs for 770 inputs. Character references count as forms of their own,
// since a browser decodes them before it reads the URL: &#106avascript becomes javascript. Tabs
// and line breaks inside the scheme are dropped by the URL parser, so they hide nothing from a
// browser. When adding a URL, mind that a \x escape takes every hex digit that follows: \x01 right
// before data would swallow the d and the a.
std::vector<Hostile> URLCorpus() {
  // Each form of a forbidden URL, in each attribute that carries one.
  const char* urls[] = {
      "javascript:alert(1)",
      "JaVaScRiPt:alert(1)",
      " \t javascript:alert(1)",
      "java\tscript:alert(1)",
      "java\nscript:alert(1)",
      "java\rscript:alert(1)",
      "\x01javascript:alert(1)",
      "javascript\x0b:alert(1)",
      "&#106;avascript:alert(1)",
      "&#x6A;avascript:alert(1)",
      "&#X6a;avascript:alert(1)",
      "&#0000106;avascript:alert(1)",
      "&#x000006A;avascript:alert(1)",
      "&#106avascript:alert(1)",
      "&#x6Aavascript:alert(1)",
      "&#106&#97&#118&#97&#115&#99&#114&#105&#112&#116&#58alert(1)",
      "javascript&colon;alert(1)",
      "javascript&#58;alert(1)",
      "javascript&#x3a;alert(1)",
      "javascript&#x003A;alert(1)",
      "java&Tab;script:alert(1)",
      "java&NewLine;script:alert(1)",
      "java&#x09;script:alert(1)",
      "java&#13;script:alert(1)",
      "&#x20;javascript:alert(1)",
      "&#0;javascript:alert(1)",
      "vbscript:msgbox(1)",
      "VBScript&colon;msgbox(1)",
      "data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==",
      "DATA:text/html,<script>alert(1)</script>",
      "d&#x61;ta:text/html,x",
      "data&colon;image/svg+xml,<svg onload=alert(1)>",
      "file:///etc/passwd",
      "jar:http://x!/",
      "\xEF\xBB\xBFjavascript:alert(1)",
  };
  // A percent sign marks each place for the URL, and some sites have two. No other percent sign
  // may appear, as in width=50%, for it would be replaced as well. The last two sites change the
  // quoting: without quotes, a space or tab ends the value and a closing bracket ends the tag, so
  // some URLs are cut short there and the rest is parsed as attributes or text.
  const char* sites[] = {
      "<a href=\"%\">x</a>",
      "<area href=\"%\">",
      "<map name=m><area shape=rect coords=\"0,0,1,1\" href=\"%\"></map>",
      "<img src=\"%\" alt=x>",
      "<blockquote cite=\"%\">x</blockquote>",
      "<q cite=\"%\">x</q>",
      "<del cite=\"%\">x</del>",
      "<ins cite=\"%\">x</ins>",
      "<video poster=\"%\" src=\"%\" controls></video>",
      "<audio src=\"%\" controls></audio>",
      "<video><source src=\"%\" type=video/mp4></video>",
      "<video><track src=\"%\" kind=captions></video>",
      "<iframe src=\"%\" title=t></iframe>",
      "<form action=\"%\">x</form>",
      "<button formaction=\"%\">x</button>",
      "<iframe srcdoc=\"%\"></iframe>",
      "<svg><a xlink:href=\"%\"><text>x</text></a></svg>",
      "<table background=\"%\"><tr><td background=\"%\">x</td></tr></table>",
      "<object data=\"%\">x</object>",
      "<embed src=\"%\">",
      "<a href=%>x</a>",
      "<a href='%'>x</a>",
  };
  std::vector<Hostile> corpus;
  for (const char* site : sites) {
    for (const char* url : urls) {
      std::string in = site;
      // at moves to the last byte of the inserted URL and the search goes on one past it, so a
      // percent sign within a URL would not be filled again, which could loop forever. For the
      // first site and URL, the mark is at 9 and the URL has 19 bytes: at becomes 27 and the
      // search resumes at 28, the closing quote.
      for (size_t at = in.find('%'); at != std::string::npos; at = in.find('%', at + 1)) {
        in.replace(at, 1, url);
        at += std::string_view(url).size() - 1;
      }
      // The name keeps the site unfilled, so a failure shows the attribute and the URL apart;
      // control bytes of the URL go into the name raw.
      corpus.push_back({std::string(site) + " with " + url, in});
    }
  }
  return corpus;
}

}  // namespace sanitize::testing
