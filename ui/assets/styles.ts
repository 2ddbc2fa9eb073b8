// The style sheets both windows share. Imported one by one from script (not
// with CSS @import) so that every sheet passes through the build's plugins.
import './quasar-sheet.sass';
// Every font is embedded: the windows never reach the network.
import '@quasar/extras/roboto-font/roboto-font.css';
import '@quasar/extras/material-icons/material-icons.css';
