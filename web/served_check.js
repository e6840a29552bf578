// served_check.js - a classic script, which runs where the page's modules
// cannot: opened as a file, or from a server that sends .js files as
// something other than JavaScript, the modules never load, and only the
// browser's console would say why. This says it on the page.
(function () {
  'use strict';
  var HOW = 'Serve the folder with tools/serve-web.sh (from the source tree, after tools/build-web.sh) ' +
    'and open the address it prints; any static web server that sends .js files as text/javascript does too.';

  function tell(text) {
    document.documentElement.setAttribute('data-state', 'error');
    var line = document.getElementById('message');
    line.textContent = text;
    line.hidden = false;
  }

  if (location.protocol === 'file:') {
    tell('This page has to come from a web server: opened as a file, the browser does not run its modules. ' + HOW);
    return;
  }
  // A module that cannot be fetched, or that comes with a type that is not
  // JavaScript, fails its script element.
  var module = document.querySelector('script[type="module"]');
  module.addEventListener('error', function () {
    tell('The page\'s modules did not load: the server did not send them, or not as JavaScript. ' + HOW);
  });
})();
