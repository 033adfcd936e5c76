// The page's entry. The interface proper is mounted here once it exists; until then the page only shows
// that it loaded.
const root = document.getElementById("root");
if (root) root.textContent = "Tesmoro";
