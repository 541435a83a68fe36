// The test writes its server's port here in its copy of the extension.
const REPORT_URL = "http://127.0.0.1:__PORT__/report";

function report(body) {
  fetch(REPORT_URL, {method: "POST", body: JSON.stringify(body)});
}

chrome.runtime.sendNativeMessage("com.orvane.nm_host", {id: "b1", type: "profile.get"}, (reply) => {
  if (chrome.runtime.lastError)
    report({lastError: chrome.runtime.lastError.message});
  else
    report({reply: reply});
});
