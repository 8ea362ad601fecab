// For bench/idle.sh --probe: what one repaint of the whole window costs, on the "about" page. A
// nearly clear layer over the window changes on every frame for 1.5 s, first with everything shown,
// then with each part hidden in turn, last with the whole page hidden (what the layer alone costs).
// Answers milliseconds per frame for each.
return (async () => {
  document.querySelector('.side .item[data-go="about"]')?.click();
  await new Promise((settle) => setTimeout(settle, 2500));
  const parts = ["", "#stage > *", ".view[data-v=about]", ".side", ".stage-scene", "canvas", "#root"];
  const answer = {};
  for (const part of parts) {
    const hide = document.createElement("style");
    if (part !== "") hide.textContent = `${part} { display: none !important; }`;
    document.head.appendChild(hide);
    await new Promise((settle) => setTimeout(settle, 300));
    const cover = document.createElement("div");
    cover.style.cssText = "position:fixed;inset:0;pointer-events:none;z-index:99999;background:rgba(0,0,0,0.02)";
    document.body.appendChild(cover);
    const start = performance.now();
    let frames = 0;
    await new Promise((done) => {
      const frame = (now) => {
        frames++;
        cover.style.opacity = frames % 2 ? "1" : "0.5";
        if (now - start < 1500) requestAnimationFrame(frame);
        else done();
      };
      requestAnimationFrame(frame);
    });
    cover.remove();
    hide.remove();
    answer[part === "" ? "everything" : `without ${part}`] = Math.round(1500 / frames);
  }
  return answer;
})();
