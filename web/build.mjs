// @ts-check
// Builds the playground as one HTML file that needs nothing else: the page's script as one
// inline module, its worker's script with the rasterquill package linked in, the WebAssembly
// module and the résumé gzipped in base64, the résumé and the banner taken from the program's
// own sources, and a Content-Security-Policy that lets the page run its own inline code and
// its worker and nothing else: no request of any kind.
//
//   node web/build.mjs --package DIR --wasm FILE --out FILE [--depfile FILE.d]
//
// DIR is the rasterquill npm package, FILE its built .wasm. The other inputs are found from the
// repository this script is in; the depfile names them all, for the build to know when to run
// this again.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, '..');

/** Every file the page is made of, for the build's depfile. @type {string[]} */
const inputs = [];

/** @param {string} path */
function read(path) {
  inputs.push(path);
  return readFileSync(path, 'utf8');
}

/** @param {string} message @returns {never} */
function fail(message) {
  throw new Error(`playground build: ${message}`);
}

/** The entry module of the npm package in `folder`, from its package.json. */
function packageEntry(/** @type {string} */ folder) {
  const manifest = JSON.parse(read(join(folder, 'package.json')));
  let entry = manifest.exports ?? manifest.module ?? manifest.main;
  if (entry && typeof entry === 'object') entry = entry['.'] ?? entry;
  // Conditions nest (browser, then default under it): followed down to a file.
  while (entry && typeof entry === 'object') entry = entry.browser ?? entry.import ?? entry.default;
  if (typeof entry !== 'string') fail(`${folder}/package.json names no entry module`);
  return resolve(folder, entry);
}

/**
 * The import clause of a static import as declarations reading the module record `record`:
 * `a, { b, c as d }` gives `const a = record.default; const { b, c: d } = record;`.
 * @param {string} clause @param {string} record
 */
function importDeclarations(clause, record) {
  const declarations = [];
  const named = clause.match(/\{([^}]*)\}/);
  const rest = clause
    .replace(/\{[^}]*\}/, '')
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean);
  for (const part of rest) {
    const namespace = part.match(/^\*\s+as\s+([\w$]+)$/);
    if (namespace) declarations.push(`const ${namespace[1]} = ${record};`);
    else if (/^[\w$]+$/.test(part)) declarations.push(`const ${part} = ${record}.default;`);
    else fail(`cannot link the import clause "${clause}"`);
  }
  if (named) {
    const names = named[1]
      .split(',')
      .map((name) => name.trim())
      .filter(Boolean)
      .map((name) => name.replace(/^([\w$]+)\s+as\s+([\w$]+)$/, '$1: $2'));
    declarations.push(`const { ${names.join(', ')} } = ${record};`);
  }
  return declarations.join(' ');
}

/**
 * Links the ES module `entry` and the modules it imports into the body of one module script.
 * Each module becomes an async function run once, in dependency order, whose result is the
 * record of its exports; imports become constants read from those records. It knows the forms
 * of import and export that plain modules use and stops at any other.
 * @param {string} entry
 * @param {Record<string, string>} bare where a bare specifier leads
 */
function link(entry, bare) {
  /** @type {Map<string, string>} */
  const records = new Map();
  /** @type {string[]} */
  const bodies = [];
  const visit = (/** @type {string} */ path) => {
    const known = records.get(path);
    if (known) return known;
    const record = `linked${records.size}`;
    records.set(path, record);
    let text = read(path);
    /** @type {string[]} */
    const exported = [];
    text = text.replace(
      /^[ \t]*export\s*\{([^}]*)\}\s*from\s*(['"])([^'"]+)\2[ \t]*;?/gm,
      (_, names, _quote, specifier) => {
        const dependency = visit(resolve(dirname(path), specifier));
        for (const name of names
          .split(',')
          .map((/** @type {string} */ n) => n.trim())
          .filter(Boolean)) {
          const renamed = name.match(/^([\w$]+)\s+as\s+([\w$]+)$/);
          exported.push(
            renamed
              ? `${renamed[2]}: ${dependency}.${renamed[1]}`
              : `${name}: ${dependency}.${name}`,
          );
        }
        return '';
      },
    );
    text = text.replace(
      /^[ \t]*import\s+(?:([\w$*{}\s,]+?)\s+from\s+)?(['"])([^'"]+)\2[ \t]*;?/gm,
      (_, clause, _quote, specifier) => {
        const target = specifier.startsWith('.')
          ? resolve(dirname(path), specifier)
          : bare[specifier];
        if (!target) fail(`${path} imports "${specifier}", which the page does not have`);
        const dependency = visit(target);
        return clause ? importDeclarations(clause, dependency) : '';
      },
    );
    text = text.replace(
      /^([ \t]*)export\s+default\s+((?:async\s+)?function\s*\*?\s*([\w$]+)|class\s+([\w$]+))/gm,
      (_, indent, declaration, functionName, className) => {
        exported.push(`default: ${functionName ?? className}`);
        return indent + declaration;
      },
    );
    text = text.replace(/^([ \t]*)export\s+default\s+/gm, (_, indent) => {
      exported.push('default: linkedDefault');
      return `${indent}const linkedDefault = `;
    });
    text = text.replace(
      /^([ \t]*)export\s+((?:async\s+)?function\s*\*?\s*([\w$]+)|class\s+([\w$]+)|(?:const|let|var)\s+([\w$]+))/gm,
      (_, indent, declaration, functionName, className, variableName) => {
        exported.push(functionName ?? className ?? variableName);
        return indent + declaration;
      },
    );
    text = text.replace(/^[ \t]*export\s*\{([^}]*)\}\s*;?/gm, (_, names) => {
      for (const name of names
        .split(',')
        .map((/** @type {string} */ n) => n.trim())
        .filter(Boolean)) {
        const renamed = name.match(/^([\w$]+)\s+as\s+([\w$]+)$/);
        exported.push(renamed ? `${renamed[2]}: ${renamed[1]}` : name);
      }
      return '';
    });
    if (/^[ \t]*export\b/m.test(text)) fail(`${path} has an export this build cannot link`);
    bodies.push(
      `const ${record} = await (async () => {\n${text}\nreturn Object.freeze({ ${exported.join(', ')} });\n})();`,
    );
    return record;
  };
  visit(entry);
  return bodies.join('\n');
}

/** @param {string} text */
function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** @param {string} text */
function sha256(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

/** The banner's two lines of text, from its one source. */
function bannerLines() {
  const lines = read(join(repository, 'document/banner.txt'))
    .split('\n')
    .filter((line) => line !== '');
  if (lines.length !== 2) fail(`the banner has ${lines.length} lines of text, not 2`);
  return lines;
}

/** Text put inside a <script> data block must not end it. @param {string} text @param {string} what */
function scriptSafe(text, what) {
  if (/<\/script|<!--/i.test(text)) fail(`${what} holds "</script" or "<!--"`);
  return text;
}

function main() {
  const { values } = parseArgs({
    options: {
      package: { type: 'string' },
      wasm: { type: 'string' },
      out: { type: 'string' },
      depfile: { type: 'string' },
    },
  });
  if (!values.package || !values.wasm || !values.out)
    fail('usage: --package DIR --wasm FILE --out FILE [--depfile FILE.d]');
  const source = join(here, 'src');
  const bare = { rasterquill: packageEntry(values.package) };
  const script = scriptSafe(link(join(source, 'playground.js'), bare), 'the script');
  // The worker, which holds the package, started from a blob: address: from file:// only a
  // classic script starts so, so its modules run in one async function, and import.meta (the
  // package's own address, for finding its module, which the page gives it instead) is the
  // worker's.
  const worker = scriptSafe(
    `(async () => {\n${link(join(source, 'worker.js'), bare).replace(/\bimport\.meta\b/g, '({ url: location.href })')}\n})();`,
    "the worker's script",
  );
  const style = read(join(source, 'playground.css'));
  // The résumé as every run writes it: its LF line ends as CR LF.
  const resume = read(join(repository, 'document/cv.html'));
  if (resume.includes('\r')) fail('document/cv.html holds a CR');
  // The résumé opens from this page and so under its policy: its own styles are allowed by hash.
  const resumeStyles = [...resume.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((match) =>
    sha256(match[1]),
  );
  if (/\sstyle=/.test(resume))
    fail('document/cv.html has a style attribute, which the policy refuses');
  // Four pixels of ink and paper, the playground's icon.
  const icon =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'%3E" +
    "%3Crect width='2' height='2' fill='%23fff'/%3E%3Cpath d='M0 0h1v1H0zM1 1h1v1H1z'/%3E%3C/svg%3E";
  const policy = [
    "default-src 'none'",
    `script-src ${sha256(script)} 'wasm-unsafe-eval'`,
    // The page's one worker, from the blob: address of its text; it inherits this policy.
    'worker-src blob:',
    // The page's icon, a data: address in the page: without one a browser asks the host for
    // /favicon.ico, which the policy would refuse and report.
    'img-src data: blob:',
    `style-src ${[sha256(style), ...resumeStyles].join(' ')}`,
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
  // The module and the résumé are the page's largest parts: gzip halves them, and the page
  // inflates them at start-up with the browser's DecompressionStream.
  const packed = (/** @type {Buffer | string} */ bytes) =>
    gzipSync(bytes, { level: 9 }).toString('base64');
  const parts = {
    CSP: policy,
    STYLE: style,
    ICON: icon,
    DRAWING: escapeHtml(read(join(repository, 'examples/house.txt'))),
    BANNER: bannerLines().map(escapeHtml).join('\n'),
    WASM: packed(readFileSync(values.wasm)),
    RESUME: packed(resume.replace(/\n/g, '\r\n')),
    SCRIPT: script,
    WORKER: worker,
  };
  const page = read(join(source, 'playground.html')).replace(/@([A-Z]+)@/g, (whole, name) => {
    const part = parts[/** @type {keyof typeof parts} */ (name)];
    if (part === undefined) fail(`the template has an unknown part ${whole}`);
    return part;
  });
  writeFileSync(values.out, page);
  if (values.depfile) {
    inputs.push(resolve(values.wasm), resolve(here, 'build.mjs'));
    const escaped = (/** @type {string} */ path) => path.replace(/([ #$])/g, '\\$1');
    writeFileSync(values.depfile, `${escaped(values.out)}: ${inputs.map(escaped).join(' ')}\n`);
  }
  console.log(`${values.out}: ${Buffer.byteLength(page).toLocaleString('en')} bytes`);
}

main();
