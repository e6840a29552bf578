// gpu.js - the WebGPU device, or a message a viewer can act on.
//
// Failures after start-up (device lost, out of memory, validation errors) go
// to `onFailure` with their message.

export const NO_WEBGPU =
  'This browser does not offer WebGPU, which the demo draws with. ' +
  'Open the page in Chrome or Edge (on Windows, macOS or Linux), with hardware acceleration on.';

export const NO_ADAPTER =
  'WebGPU is present in this browser but found no graphics adapter to use. ' +
  'Chrome and Edge on Windows, macOS and Linux have it; check that hardware acceleration is on.';

// Browsers offer WebGPU only to secure pages: without one, navigator.gpu is
// missing whatever the browser, so this is told first.
export const NOT_SECURE =
  'This page was opened over plain HTTP from another machine, and browsers offer WebGPU, which the demo ' +
  'draws with, only to secure pages: open it over HTTPS, or on the machine that serves it (http://localhost:…).';

export async function openDevice(onFailure) {
  if (!window.isSecureContext) throw new Error(NOT_SECURE);
  if (!navigator.gpu) throw new Error(NO_WEBGPU);
  const adapter = await navigator.gpu.requestAdapter();
  if (!adapter) throw new Error(NO_ADAPTER);
  const device = await adapter.requestDevice();
  device.lost.then((info) => {
    // destroy() on purpose (a page being left) is not a failure.
    if (info.reason !== 'destroyed') onFailure(new Error(`The graphics device was lost: ${info.message || info.reason}`));
  });
  device.addEventListener('uncapturederror', (event) => {
    const kind = event.error instanceof GPUOutOfMemoryError ? 'out of graphics memory' : 'graphics error';
    onFailure(new Error(`WebGPU ${kind}: ${event.error.message}`));
  });
  return { adapter, device };
}
