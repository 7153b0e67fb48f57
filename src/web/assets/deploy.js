// The Deploy section's pages. The target form shows the fields of the
// chosen kind only; the list follows running deploys by asking
// /admin/deploy/status/ twice a second, and loads itself again when one
// ends, so that its result and the log show. Without script the form shows
// every field and the list reloads itself while a deploy runs.

const kind = document.querySelector("[data-deploy-kind]");
if (kind) {
  const show = () => {
    for (const set of document.querySelectorAll("fieldset[data-kind]")) {
      set.hidden = !set.dataset.kind.split(" ").includes(kind.value);
    }
  };
  kind.addEventListener("change", show);
  show();
}

function follow() {
  const running = new Set(
    [...document.querySelectorAll("[data-target]")]
      .filter((t) => t.querySelector("[data-running]"))
      .map((t) => t.dataset.target),
  );
  if (running.size === 0) return;
  const tick = async () => {
    let status;
    try {
      const res = await fetch("/admin/deploy/status/", { cache: "no-store" });
      if (!res.ok) throw new Error(String(res.status));
      status = await res.json();
    } catch {
      setTimeout(tick, 2000);
      return;
    }
    for (const id of running) {
      const s = status[id];
      const box = document.querySelector(`[data-target="${id}"]`);
      if (!s || !box) continue;
      if (!s.running) {
        location.reload();
        return;
      }
      const set = (field, text) => {
        const el = box.querySelector(`[data-field="${field}"]`);
        if (el) el.textContent = text;
      };
      set("phase", s.phase);
      set("files", `${s.files_done} of ${s.files_total} files`);
      set("bytes", `${s.bytes_done_text} of ${s.bytes_total_text}`);
      set("current", s.current);
      const bar = box.querySelector("progress");
      if (bar) {
        const byBytes = s.bytes_total > 0;
        bar.max = Math.max(1, byBytes ? s.bytes_total : s.files_total);
        bar.value = byBytes ? s.bytes_done : s.files_done;
      }
    }
    setTimeout(tick, 500);
  };
  tick();
}
follow();
