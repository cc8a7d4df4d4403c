
(function () {
  if (window.__KX_DESKTOP) return;
  window.__KX_DESKTOP = true;

  function panggil(cmd, args) {
    try {
      return window.__kerangka.invoke(cmd, args || {});
    } catch (e) {
      return Promise.reject(e);
    }
  }

  window.__KX_LAYAR_PENUH = function () { return panggil('alih_layar_penuh'); };
  window.__KX_TUTUP = function () { return panggil('tutup_aplikasi'); };

  // F11: keluar / masuk layar penuh
  document.addEventListener('keydown', function (e) {
    if (e.key === 'F11') {
      e.preventDefault();
      panggil('alih_layar_penuh');
    }
  }, true);

  function luar(u) {
    var a;
    try { a = new URL(u, location.href); } catch (e) { return false; }
    if (a.protocol !== 'http:' && a.protocol !== 'https:') return false;
    return a.host !== location.host &&
      !/(^|\.)(@VELTARO_PRIMARY_HOST_RE@|@VELTARO_ALTERNATE_HOST_RE@)$/.test(a.host);
  }

  // Tautan ke situs lain dibuka di browser bawaan
  document.addEventListener('click', function (e) {
    var t = e.target;
    var a = t && t.closest ? t.closest('a[href]') : null;
    if (a && luar(a.href)) {
      e.preventDefault();
      panggil('buka_tautan', { url: a.href });
    }
  }, true);

  var asli = window.open;
  window.open = function (u) {
    if (u && luar(u)) {
      panggil('buka_tautan', { url: new URL(u, location.href).href });
      return null;
    }
    return asli.apply(window, arguments);
  };
})();
