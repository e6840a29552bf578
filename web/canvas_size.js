// canvas_size.js - keeps the canvas's drawing buffer at the size it covers on
// the screen, in device pixels, and tells when that changed.

function deviceSize(canvas) {
  const scale = window.devicePixelRatio || 1;
  return {
    width: Math.max(1, Math.round(canvas.clientWidth * scale)),
    height: Math.max(1, Math.round(canvas.clientHeight * scale)),
  };
}

// Sizes the canvas now, and again (then calls onResize) whenever its box changes.
export function trackCanvasSize(canvas, onResize) {
  const apply = () => {
    const { width, height } = deviceSize(canvas);
    if (canvas.width === width && canvas.height === height) return false;
    canvas.width = width;
    canvas.height = height;
    return true;
  };
  apply();
  const observer = new ResizeObserver(() => {
    if (apply()) onResize();
  });
  observer.observe(canvas);
  return observer;
}
