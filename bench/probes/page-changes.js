// For bench/idle.sh --probe: four changes to the "about" page and back, each given 1.5 s to settle.
// Answers the page's frames per second in the first 700 ms after each click on "about".
return (async () => {
  const go = (page) => document.querySelector(`.side .item[data-go="${page}"]`)?.click();
  const rates = [];
  for (let i = 0; i < 8; i++) {
    const page = i % 2 ? "home" : "about";
    const start = performance.now();
    let frames = 0;
    go(page);
    await new Promise((done) => {
      const frame = (now) => {
        frames++;
        if (now - start < 700) requestAnimationFrame(frame);
        else done();
      };
      requestAnimationFrame(frame);
    });
    if (page === "about") rates.push(Math.round(frames / 0.7));
    await new Promise((settle) => setTimeout(settle, 1500));
  }
  return rates;
})();
