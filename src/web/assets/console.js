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

// --- Uploads: previews, dropping, progress -----------------------------------

// A file input with data-preview="boxID" shows the pictures chosen in it
// before they are sent (the first dozen; a picture the browser cannot show,
// such as HEIC, is left out).
const kPreviews = 12;
for (const input of document.querySelectorAll("input[type=file][data-preview]")) {
  const box = document.getElementById(input.dataset.preview);
  if (!box) continue;
  let urls = [];
  input.addEventListener("change", () => {
    for (const u of urls) URL.revokeObjectURL(u);
    urls = [];
    box.replaceChildren();
    const files = Array.from(input.files).filter((f) => f.type.startsWith("image/"));
    for (const f of files.slice(0, kPreviews)) {
      const url = URL.createObjectURL(f);
      urls.push(url);
      const fig = document.createElement("figure");
      const img = document.createElement("img");
      img.src = url;
      img.alt = "Preview of " + f.name;
      img.addEventListener("error", () => fig.remove());
      const cap = document.createElement("figcaption");
      cap.textContent = f.name;
      fig.append(img, cap);
      box.append(fig);
    }
    const more = files.length - kPreviews;
    if (more > 0) {
      const p = document.createElement("p");
      p.className = "note";
      p.textContent = `and ${more} more ${more === 1 ? "picture" : "pictures"}`;
      box.append(p);
    }
  });
}

// A form with data-drop="inputID" takes files dropped anywhere on the page
// into that input; the owner then sends them as if chosen.
for (const form of document.querySelectorAll("form[data-drop]")) {
  const input = document.getElementById(form.dataset.drop);
  if (!input) continue;
  const note = document.getElementById(input.id + "-drop-note");
  if (note) note.hidden = false;
  const carriesFiles = (ev) => Array.from(ev.dataTransfer?.types ?? []).includes("Files");
  let depth = 0; // dragenter/dragleave pairs, which children fire too
  document.addEventListener("dragenter", (ev) => {
    if (!carriesFiles(ev)) return;
    depth++;
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", (ev) => {
    if (!carriesFiles(ev)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) document.body.classList.remove("dropping");
  });
  document.addEventListener("dragover", (ev) => {
    if (!carriesFiles(ev)) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = "copy";
  });
  document.addEventListener("drop", (ev) => {
    if (!carriesFiles(ev)) return;
    ev.preventDefault();
    depth = 0;
    document.body.classList.remove("dropping");
    input.files = ev.dataTransfer.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    input.focus();
  });
}

function megabytes(bytes) {
  return (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0) + " MB";
}

// A name for one upload, chosen here, by which the server tells each file's
// state while the request runs.
function uploadToken() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

const kStateText = {
  waiting: "waiting",
  converting: "converting",
  stored: "stored",
  failed: "not stored",
};

// A form with data-progress is sent by script, so that a bar shows the
// bytes sent and then, for data-progress="files", each file's state as the
// server reports it. The server's answer then takes the page's place, as
// it would have without the script: the page it sends the browser to, or
// the form again with what must be mended.
for (const form of document.querySelectorAll("form[data-progress]")) {
  const box = form.querySelector(".progress");
  if (!box || !window.FormData || !window.XMLHttpRequest) continue;
  const perFile = form.dataset.progress === "files";
  form.addEventListener("submit", (ev) => {
    if (ev.defaultPrevented) return;
    ev.preventDefault();
    const data = new FormData(form, ev.submitter);
    const buttons = form.querySelectorAll("button[type=submit], input[type=submit]");
    for (const b of buttons) b.disabled = true;

    box.hidden = false;
    box.replaceChildren();
    const label = document.createElement("p");
    label.id = form.id ? form.id + "-progress-label" : "upload-progress-label";
    label.setAttribute("role", "status");
    const bar = document.createElement("progress");
    bar.max = 1;
    bar.value = 0;
    bar.setAttribute("aria-labelledby", label.id);
    const list = document.createElement("ul");
    list.className = "file-states";
    box.append(bar, label, list);
    let total = 0;
    for (const v of data.values()) if (v instanceof File) total += v.size;
    label.textContent = `Sending: ${megabytes(0)} of ${megabytes(total)}`;

    const token = uploadToken();
    let polling = null;
    const showFiles = (files) => {
      list.replaceChildren();
      for (const f of files) {
        const li = document.createElement("li");
        li.className = "state-" + f.state;
        li.textContent = `${f.name}: ${kStateText[f.state] ?? f.state}` + (f.text ? ` (${f.text})` : "");
        list.append(li);
      }
      const stored = files.filter((f) => f.state === "stored").length;
      label.textContent = `Sent. ${stored} of ${files.length} ${files.length === 1 ? "file" : "files"} stored\u2026`;
    };
    const poll = async () => {
      try {
        const res = await fetch(`/admin/post/upload/progress/${token}/`, { cache: "no-store" });
        if (res.ok) showFiles((await res.json()).files);
      } catch {
        // the next turn asks again
      }
    };

    const xhr = new XMLHttpRequest();
    xhr.open("POST", form.action + (perFile ? "?progress=" + token : ""));
    // As the browser's own sending of the form asks: a page, also for a
    // mistake.
    xhr.setRequestHeader("Accept", "text/html,application/xhtml+xml");
    xhr.upload.addEventListener("progress", (e) => {
      if (!e.lengthComputable) return;
      bar.max = e.total;
      bar.value = e.loaded;
      label.textContent = `Sending: ${megabytes(e.loaded)} of ${megabytes(e.total)}`;
    });
    xhr.upload.addEventListener("load", () => {
      bar.removeAttribute("value"); // the server's part has no known length
      label.textContent = perFile ? "Sent. Storing each file\u2026" : "Sent. Saving\u2026";
      if (perFile) polling = setInterval(poll, 500);
    });
    xhr.addEventListener("load", async () => {
      clearInterval(polling);
      // Each file's last state stays on screen while the next page loads.
      if (perFile) await poll();
      if (xhr.status < 400) {
        label.textContent = "Done.";
        location.assign(xhr.responseURL);
        return;
      }
      // The server's own page for the mistake, with the form as typed.
      document.open();
      document.write(xhr.responseText);
      document.close();
    });
    xhr.addEventListener("error", () => {
      clearInterval(polling);
      for (const b of buttons) b.disabled = false;
      label.textContent = "The connection was lost before the answer came. Files stored by then are in the list; send the rest again.";
      if (perFile) poll();
    });
    xhr.send(data);
  });
}

// --- What the renderer is doing ------------------------------------------------

// The line of id "activity" tells, while the website is being written, how
// much is left; the server fills it when a page is made, and this keeps it
// up to date until the work is done.
{
  const line = document.getElementById("activity");
  if (line && window.fetch) {
    let wasBusy = !line.hidden;
    const check = async () => {
      let state;
      try {
        const res = await fetch("/admin/status/", { cache: "no-store" });
        if (!res.ok) return;
        state = await res.json();
      } catch {
        return;
      }
      if (state.failed) showFailure(state.failed);
      if (state.writing) {
        wasBusy = true;
        line.textContent = state.text;
        line.hidden = false;
        setTimeout(check, 1000);
      } else if (wasBusy) {
        wasBusy = false;
        line.textContent = "Your website is up to date.";
        setTimeout(() => { line.hidden = true; }, 4000);
      }
    };
    // Asked at once too: a pass may have begun after the page was made.
    setTimeout(check, wasBusy ? 1000 : 0);
  }
}

// The failure of publishing that went on after a page was made, shown as
// the server shows it on the pages made after it.
function showFailure(text) {
  const main = document.querySelector("main");
  if (!main) return;
  let alert = main.querySelector(".msg.failed");
  if (alert && alert.textContent === text) return;
  if (!alert) {
    alert = document.createElement("p");
    alert.className = "msg failed";
    alert.setAttribute("role", "alert");
    main.prepend(alert);
  }
  alert.textContent = text;
}

// A card whose thumbnail is not written yet holds the picture's markup in a
// template: it takes the place of the note once every file the picture
// names can be fetched. One card is asked about at a time, so a page of
// many waiting cards does not flood the server.
{
  const kRetryMs = 1500;
  const urls = (img) => {
    const out = new Set([img.getAttribute("src")]);
    for (const c of (img.getAttribute("srcset") ?? "").split(",")) {
      const url = c.trim().split(/\s+/)[0];
      if (url) out.add(url);
    }
    out.delete(null);
    return [...out];
  };
  const written = async (url) => {
    try {
      return (await fetch(url, { cache: "no-store" })).ok;
    } catch {
      return false;
    }
  };
  const round = async () => {
    const waiting = document.querySelectorAll(".thumb-pending");
    for (const note of waiting) {
      const tpl = note.querySelector("template");
      const img = tpl?.content.querySelector("img");
      if (!img) continue;
      let all = true;
      for (const url of urls(img)) {
        if (!(await written(url))) {
          all = false;
          break;
        }
      }
      if (all) note.replaceWith(tpl.content.cloneNode(true));
    }
    if (document.querySelector(".thumb-pending")) setTimeout(round, kRetryMs);
  };
  if (window.fetch && document.querySelector(".thumb-pending")) setTimeout(round, kRetryMs);
}
