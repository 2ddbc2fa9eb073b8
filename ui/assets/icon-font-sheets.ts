// Font Awesome's sheets, which draw the domains' icons (a domain names its icon by Font
// Awesome's class names). A sheet of their own, about a fifth of all the rules: the main
// window, whose first screens show no domain, reads it once that screen is drawn.
import '@fortawesome/fontawesome-free/css/fontawesome.css';
import '@fortawesome/fontawesome-free/css/solid.css';
import '@fortawesome/fontawesome-free/css/regular.css';
import '@fortawesome/fontawesome-free/css/brands.css';
