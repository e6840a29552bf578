// picture_display.js - the scenes' picture shown on a canvas, scaled to fit
// with its shape kept, black around it (present.wgsl).
//
//   const display = await createPictureDisplay(device, context, format);
//   display.setPicture(texture);  // after every new picture texture
//   display.encode(encoder);      // draws it into the canvas's current texture
//   display.show();               // the same, submitted at once

import { compileModule, fetchWgsl, pipelineOrError } from './wgsl.js';

// The part of a canvas of canvasWidth x canvasHeight that shows a picture of
// width x height: as large as fits, centred, the rest black.
export function fitPicture(canvasWidth, canvasHeight, width, height) {
  const scale = Math.min(canvasWidth / width, canvasHeight / height);
  const w = Math.min(canvasWidth, width * scale);
  const h = Math.min(canvasHeight, height * scale);
  return { x: (canvasWidth - w) / 2, y: (canvasHeight - h) / 2, width: w, height: h };
}

export async function createPictureDisplay(device, context, format) {
  context.configure({ device, format, alphaMode: 'opaque' });
  const [code] = await fetchWgsl('present.wgsl');
  const module = await compileModule(device, code, 'present');
  const pipeline = await pipelineOrError(
    device.createRenderPipelineAsync({
      label: 'present',
      layout: 'auto',
      vertex: { module, entryPoint: 'cover' },
      fragment: { module, entryPoint: 'show', targets: [{ format }] },
      primitive: { topology: 'triangle-list' },
    }),
    'The picture display',
  );
  let picture = null;
  let bindGroup = null;

  const display = {
    setPicture(texture) {
      picture = texture;
      bindGroup = device.createBindGroup({
        layout: pipeline.getBindGroupLayout(0),
        entries: [{ binding: 0, resource: texture.createView() }],
      });
    },
    encode(encoder) {
      const target = context.getCurrentTexture();
      const pass = encoder.beginRenderPass({
        colorAttachments: [
          { view: target.createView(), clearValue: [0, 0, 0, 1], loadOp: 'clear', storeOp: 'store' },
        ],
      });
      const fit = fitPicture(target.width, target.height, picture.width, picture.height);
      pass.setViewport(fit.x, fit.y, fit.width, fit.height, 0, 1);
      pass.setPipeline(pipeline);
      pass.setBindGroup(0, bindGroup);
      pass.draw(3);
      pass.end();
    },
    show() {
      const encoder = device.createCommandEncoder();
      display.encode(encoder);
      device.queue.submit([encoder.finish()]);
    },
  };
  return display;
}
