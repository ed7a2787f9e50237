#include "mockads/Scripts.h"

namespace mockads::scripts {

std::string builder() {
    return R"JS(/* Tunorin local ad server: the ad-URL builder. */
(function (root) {
  var ORIGIN = "__ORIGIN__";
  var HOST = ORIGIN.replace(/^[a-z]+:\/\//, "").replace(/[:\/].*$/, "");

  function text(value) {
    return (typeof value === "object" && value !== null) ? JSON.stringify(value) : String(value);
  }

  function query(parameters) {
    var parts = [];
    for (var key in parameters) {
      if (Object.prototype.hasOwnProperty.call(parameters, key) && parameters[key] !== undefined) {
        parts.push(encodeURIComponent(key) + "=" + encodeURIComponent(text(parameters[key])));
      }
    }
    return parts.join("&");
  }

  if (typeof root.ADKIT_deliver !== "function") {
    root.ADKIT_deliver = function (url) {
      var frame = document.createElement("iframe");
      frame.style.display = "none";
      frame.src = url;
      document.documentElement.appendChild(frame);
      setTimeout(function () { frame.parentNode.removeChild(frame); }, 0);
    };
  }

  function send(name, parameters) {
    root.ADKIT_deliver("akmsg://adkit/" + name + "?" + query(parameters));
  }

  root.ADKIT_buildAdURL = function (parameters) {
    parameters = parameters || {};
    var id = parameters.request_id;
    if (!parameters.slotname) {
      send("invalidRequest", { request_id: id });
      return;
    }
    var answer = {
      request_id: id,
      url: ORIGIN + "/mads/ad?" + query(parameters),
      request_scenario: "online_request",
      check_oid: "1"
    };
    if (parameters.swipeable === "1") {
      answer.activation_overlay_url = ORIGIN + "/mads/overlay?slotname=" + encodeURIComponent(parameters.slotname);
    }
    if (parameters.slotname === "script-errors") {
      answer.errors = "the slot is not served by this script";
    }
    send("loadAdURL", answer);
  };

  root.ADKIT_getSdkConstants = function () {
    send("loadSdkConstants", {
      mraid_banner_path: ORIGIN + "/mraid/v1/mraid_app_banner.js",
      mraid_interstitial_path: ORIGIN + "/mraid/v1/mraid_app_interstitial.js",
      mraid_expanded_banner_path: ORIGIN + "/mraid/v1/mraid_app_expanded_banner.js",
      mraid_disable_redirect: "0",
      bad_ad_report_path: ORIGIN + "/s/reportAd",
      as_domains: HOST
    });
  };
})(this);
)JS";
}

std::string mraid(const std::string& placement) {
    // The placement appears twice, in the leading comment and as getPlacementType's return value.
    // State is kept inside the script: close sets "hidden", expand sets "expanded", and open and
    // close become akmsg navigations.
    return R"JS(/* Tunorin local ad server: MRAID for the ")JS" + placement + R"JS(" placement. */
(function (root) {
  var listeners = {};
  var state = "default";
  function command(name, query) {
    root.location.href = "akmsg://adkit/" + name + (query ? "?" + query : "");
  }
  root.mraid = {
    getVersion: function () { return "1.0"; },
    getState: function () { return state; },
    getPlacementType: function () { return ")JS" + placement + R"JS("; },
    isViewable: function () { return true; },
    addEventListener: function (event, listener) { (listeners[event] = listeners[event] || []).push(listener); },
    removeEventListener: function (event, listener) {
      var list = listeners[event] || [];
      for (var i = list.length - 1; i >= 0; i--) if (list[i] === listener) list.splice(i, 1);
    },
    open: function (url) { command("open", "u=" + encodeURIComponent(url)); },
    close: function () { state = "hidden"; command("close"); },
    expand: function () { state = "expanded"; }
  };
  var ready = listeners.ready || [];
  for (var i = 0; i < ready.length; i++) ready[i]();
})(this);
)JS";
}

std::string strayMraid() {
    // Marks the page with window.ADKIT_strayMraid, so that a page which got this file instead of
    // an intercepted MRAID can be told apart.
    return "/* Tunorin local ad server: this page's mraid.js was not intercepted. */\nwindow.ADKIT_strayMraid = true;\n";
}

std::string overlay(const std::string& slotname) {
    // A 44-pixel strip along the right edge, at full height, whose link sends the activate
    // message; data-slot records the slot it was made for.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
           "<div id=\"overlay\" data-slot=\"" +
           slotname +
           "\" style=\"position:absolute;right:0;top:0;width:44px;height:100%;background:rgba(0,0,0,.4)\">"
           "<a href=\"akmsg://adkit/activate\">›</a></div></body></html>";
}

std::string landing() {
    // Its link leads to page 2 on the same path, so a click inside the landing page stays on the
    // server.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tunorin</title></head>"
           "<body><h1>Tunorin</h1><p>Страница рекламодателя.</p><a href=\"__ORIGIN__/mads/landing?page=2\">дальше</a>"
           "</body></html>";
}

}  // namespace mockads::scripts
