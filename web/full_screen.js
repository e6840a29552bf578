// full_screen.js - F, or the button in the corner, toggles full screen.

function toggle() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}

export function installFullScreenToggle() {
  const button = document.createElement('button');
  button.id = 'full-screen';
  button.type = 'button';
  button.textContent = 'Full screen (F)';
  button.addEventListener('click', (event) => {
    event.stopPropagation();  // not a click that starts the song
    toggle();
  });
  document.body.append(button);
  window.addEventListener('keydown', (event) => {
    if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey && !event.altKey) toggle();
  });
}
