// wasm_heap.js - the one place that turns the addresses a WebAssembly module
// returns into views of its memory, and hands it texts. An address is in
// bytes; the module's arrays are of bytes, 32-bit floats or 64-bit floats,
// and a view is of elements [start, end) of the array at an address.
//
//   const left = floatsAt(synth, synth._SynthSoundBuffer(), 0, 2 * frames);
//   const ok = withText(clock, '60', (address, length) => clock._PageFrom(address, length));
//
// A view shares the module's memory: it changes as the memory does. Take
// .slice() of it to keep what it shows now.

const view = (heap, bytesPerElement) => (module, address, start, end) => {
  const first = address / bytesPerElement;
  return module[heap].subarray(first + start, first + end);
};
export const bytesAt = view('HEAPU8', 1);
export const floatsAt = view('HEAPF32', 4);
export const doublesAt = view('HEAPF64', 8);

// The UTF-8 text of `length` bytes at `address` (by default, up to its NUL).
export function textAt(module, address, length = module.HEAPU8.indexOf(0, address) - address) {
  return new TextDecoder().decode(module.HEAPU8.subarray(address, address + length));
}

// Calls use(address, length) with `text` as UTF-8 in the module's memory
// (from its malloc, freed after), and returns what it returns. The length is
// given, so a NUL inside the text is part of it.
export function withText(module, text, use) {
  const bytes = new TextEncoder().encode(text);
  const address = module._malloc(bytes.length + 1);
  if (!address) throw new Error('the WebAssembly module has no memory left for a text');
  try {
    module.HEAPU8.set(bytes, address);
    module.HEAPU8[address + bytes.length] = 0;
    return use(address, bytes.length);
  } finally {
    module._free(address);
  }
}
