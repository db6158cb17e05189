// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Drives Debian's chromium, headless, over its DevTools protocol for the
// browser test of the web remote. Reads one command a line on stdin and
// answers "ok ..." or "fail ..." on stdout, so the test decides what to do
// next from the bytes it saw on the serial line. Every address it opens is
// the loopback one the test gives.
//
//   open URL                    load the page; waits until it is connected
//   slider ID POSITION          drag a slider to the panel's position (one input, then change)
//   key ID KEY                  a key press on a control ("ArrowLeft")
//   click ID                    a tap on a control
//   preset NAME                 a tap on the preset's button
//   waitattr ID NAME VALUE      until the element's attribute is VALUE
//   waittext ID TEXT            until the element's text is TEXT
//   attr ID NAME                an attribute of an element
//   state                       the connection state's text and whether the controls are usable
//   status URL                  the HTTP status of a plain request
//   foreign WSURL               a page of another origin opens the live connection
//                               and sends a change at once: "ok refused" or "ok opened"
//   quit
"use strict";

const http = require("http");
const readline = require("readline");
const puppeteer = require(process.argv[2] + "/node_modules/puppeteer-core");

const kWaitMs = 5000;

function answer(text) {
  process.stdout.write(text.replace(/\n/g, " ") + "\n");
}

function httpStatus(url) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on("error", reject);
    request.setTimeout(kWaitMs, () => request.destroy(new Error("timeout")));
  });
}

// Another web page the phone's user might visit, served from another port,
// whose script tries the panel's live connection with the right code.
function foreignSite(wsUrl) {
  const page = `<!DOCTYPE html><title>other</title><script>
    const s = new WebSocket(${JSON.stringify(wsUrl)});
    s.onopen = () => { s.send('{"set":"volume","value":5}'); document.title = "opened"; };
    s.onclose = () => { if (document.title !== "opened") document.title = "refused"; };
  </script>`;
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(page);
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

async function main() {
  const args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=390,844"];
  // Chromium refuses to run as root with its sandbox; users never start it so.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  let page = null;
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [command, ...rest] = line.split(" ");
    try {
      if (command === "quit") break;
      if (command === "open") {
        page = await browser.newPage();
        await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
        const response = await page.goto(rest[0]);
        if (response.status() !== 200) { answer("fail status " + response.status()); continue; }
        await page.waitForFunction(() => !document.getElementById("controls").disabled, { timeout: kWaitMs });
        answer("ok");
      } else if (command === "slider") {
        const [id, position] = rest;
        await page.evaluate((sliderId, p) => {
          const input = document.getElementById(sliderId);
          input.value = String(Number(input.max) - p);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          input.dispatchEvent(new Event("change", { bubbles: true }));
        }, id, Number(position));
        answer("ok");
      } else if (command === "key") {
        await page.focus("#" + rest[0]);
        await page.keyboard.press(rest[1]);
        answer("ok");
      } else if (command === "click") {
        await page.click("#" + rest[0]);
        answer("ok");
      } else if (command === "preset") {
        const name = rest.join(" ");
        await page.waitForFunction((n) => [...document.querySelectorAll("#presets button")]
          .some((b) => b.textContent === n), { timeout: kWaitMs }, name);
        const buttons = await page.$$("#presets button");
        for (const button of buttons) {
          if (await button.evaluate((b) => b.textContent) === name) await button.click();
        }
        answer("ok");
      } else if (command === "waitattr") {
        const [id, name, value] = rest;
        await page.waitForFunction((elementId, n, v) => document.getElementById(elementId).getAttribute(n) === v,
          { timeout: kWaitMs }, id, name, value);
        answer("ok");
      } else if (command === "waittext") {
        const [id, ...words] = rest;
        const text = words.join(" ");
        await page.waitForFunction((elementId, t) => document.getElementById(elementId).textContent === t,
          { timeout: kWaitMs }, id, text);
        answer("ok");
      } else if (command === "attr") {
        answer("ok " + await page.$eval("#" + rest[0], (e, name) => e.getAttribute(name), rest[1]));
      } else if (command === "state") {
        answer("ok " + await page.evaluate(() =>
          (document.getElementById("controls").disabled ? "disabled " : "enabled ")
          + document.getElementById("state").textContent));
      } else if (command === "status") {
        answer("ok " + await httpStatus(rest[0]));
      } else if (command === "foreign") {
        const server = await foreignSite(rest[0]);
        const other = await browser.newPage();
        await other.goto("http://127.0.0.1:" + server.address().port + "/");
        await other.waitForFunction(() => document.title !== "other", { timeout: kWaitMs });
        answer("ok " + await other.title());
        await other.close();
        server.close();
      } else if (command === "screenshot") {
        await page.screenshot({ path: rest[0], fullPage: true });
        answer("ok");
      } else {
        answer("fail unknown command " + command);
      }
    } catch (error) {
      answer("fail " + error.message);
    }
  }
  await browser.close();
}

main().catch((error) => { answer("fail " + error.message); process.exit(1); });
