// Behaviour shared by every console page. The console's pages carry no
// inline script: their policy runs only files served from /admin/assets/.

// A box of class "copy-clip" holding an input and a button: the button
// copies the input's text.
for (const box of document.querySelectorAll(".copy-clip")) {
  const input = box.querySelector("input");
  const button = box.querySelector("button");
  if (!input || !button) continue;
  button.addEventListener("click", (ev) => {
    ev.preventDefault();
    input.select();
    navigator.clipboard.writeText(input.value);
  });
}

// A "pair" of a slider and a number box: moving either moves the other.
for (const pair of document.querySelectorAll(".pair")) {
  const [slider, box] = pair.querySelectorAll("input");
  if (!slider || !box) continue;
  slider.addEventListener("input", () => { box.value = slider.value; });
  box.addEventListener("input", () => { slider.value = box.value; });
}

// An element with data-follows="boxID" shows only while that box is ticked.
for (const target of document.querySelectorAll("[data-follows]")) {
  const box = document.getElementById(target.dataset.follows);
  if (!box) continue;
  const show = () => { target.hidden = !box.checked; };
  box.addEventListener("change", show);
  show();
}

// A textarea with data-editor gets the Markdown editor, with its command
// bar in the element "<id>-bar" when there is one; data-editor="reduced"
// keeps the bar to emphasis, lists and links.
if (window.TinyMDE) {
  for (const area of document.querySelectorAll("textarea[data-editor]")) {
    const surface = document.createElement("div");
    area.after(surface);
    const editor = new TinyMDE.Editor({ textarea: area.id, editor: surface });
    keepOneListMarker(editor, surface);
    const bar = document.getElementById(area.id + "-bar");
    if (!bar) continue;
    const opts = { element: bar.id, editor };
    if (area.dataset.editor === "reduced") opts.commands = ["bold", "italic", "|", "ul", "ol", "|", "insertLink"];
    new TinyMDE.CommandBar(opts);
  }
}

// Enter on a list item makes the editor write the next item's marker. A
// person used to plain text types the marker anyway, and "- - b" is a
// nested list. So a marker typed first thing on such a continued line takes
// the place of the editor's: the line keeps one marker, the one typed.
function keepOneListMarker(editor, surface) {
  const marker = /^( {0,3})(?:[+*-]|\d{1,9}[.)]) {1,4}$/;
  const doubled = /^( {0,3})([+*-]|\d{1,9}[.)]) {1,4}([+*-]|\d{1,9}[.)])$/;
  const bullet = (m) => /^[+*-]$/.test(m);
  let continued = null; // { row, prefix }: the line the editor just began with a marker
  editor.addEventListener("selection", (ev) => {
    if (continued && (!ev.focus || ev.focus.row !== continued.row)) continued = null;
  });
  // Registered after the editor's own handler, so a line break is already
  // made when this runs.
  surface.addEventListener("beforeinput", (ev) => {
    const lineBreak = ev.inputType === "insertParagraph" || ev.inputType === "insertLineBreak";
    if (!lineBreak && !(ev.inputType === "insertText" && ev.data === " " && continued)) return;
    const at = editor.getSelection(false);
    const from = editor.getSelection(true);
    if (!at || (from && (from.row !== at.row || from.col !== at.col))) {
      continued = null;
      return;
    }
    const before = editor.getContent().split("\n")[at.row]?.slice(0, at.col) ?? "";
    if (lineBreak) {
      continued = marker.test(before) ? { row: at.row, prefix: before } : null;
      return;
    }
    if (continued.row !== at.row) return;
    const m = doubled.exec(before);
    if (!m || !before.startsWith(continued.prefix) || bullet(m[2]) !== bullet(m[3])) return;
    continued = null;
    ev.preventDefault();
    editor.paste(m[1] + m[3] + " ", { row: at.row, col: 0 }, at);
  });
}

// A file input with data-names-link="linkID": a chosen file names the link,
// keeping the link's folder.
for (const data of document.querySelectorAll("input[type=file][data-names-link]")) {
  const link = document.getElementById(data.dataset.namesLink);
  if (!link) continue;
  data.addEventListener("change", () => {
    if (data.files.length === 0) return;
    const slash = link.value.lastIndexOf("/");
    const dir = slash < 0 ? "/" : link.value.slice(0, slash + 1);
    link.value = dir + data.files[0].name;
  });
}
