// snapshot.js - the canvas's pixels, as a 2D canvas reads them.
//
// A WebGPU canvas can be read only in the task that drew it (afterwards its
// texture belongs to the screen), so the picture is shown again and copied in
// one go.

export function snapshotCanvas(canvas, present) {
  present();
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context2d = copy.getContext('2d');
  context2d.drawImage(canvas, 0, 0);
  const image = context2d.getImageData(0, 0, copy.width, copy.height);
  return { width: image.width, height: image.height, rgba: Array.from(image.data) };
}
