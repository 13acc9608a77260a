'use strict';
// The line's dashboard. Every text that comes from the record goes into the
// page as text (textContent) or onto a canvas, never as markup.

const CAPTIONS = {
  zh: {
    title: '生产线看板', record: '生产记录', apply: '应用',
    period1: '最近1小时', period8: '本班(8小时)', period24: '24小时', period168: '7天', periodCustom: '自定义',
    passed: '通过', failed: '失败', firstPassYield: '直通率', modulesPerHour: '每小时模块数',
    activeBenches: '活动工位(10分钟)', inDoubt: '待确认SN',
    hours: '每小时通过/失败', wholeLine: '全线', failures: '失败原因', jobs: '每模块写码时间(ms)',
    histogram: '写码时间分布', median: '中位数', p90: '90%分位',
    benches: '各工位', bench: '工位', yield: '直通率', perHour: '每小时', lastRow: '最后记录', idle: '空闲超过10分钟',
    rows: '最近50条记录', time: '时间', moduleType: '模块类型', serial: 'SN', vendorPn: '厂商PN', result: '结果',
    failure: '失败原因', jobMs: '用时(ms)', board: '编程板', version: '版本', user: '用户',
    claims: '待确认的SN', since: '开始写码', release: '释放命令', none: '无',
    pass: '通过', fail: '失败', away: '生产记录不可用, 自 {since} 起: {problem}',
  },
  en: {
    title: 'Line dashboard', record: 'Record', apply: 'Apply',
    period1: 'Last hour', period8: 'This shift (8 h)', period24: '24 hours', period168: '7 days', periodCustom: 'From–to',
    passed: 'Passed', failed: 'Failed', firstPassYield: 'First-pass yield', modulesPerHour: 'Modules per hour',
    activeBenches: 'Benches writing (10 min)', inDoubt: 'Claims in doubt',
    hours: 'Passes and failures per hour', wholeLine: 'Whole line', failures: 'Failures by cause',
    jobs: 'Job time per module (ms)', histogram: 'Job time histogram', median: 'Median', p90: '90th percentile',
    benches: 'Benches', bench: 'Bench', yield: 'Yield', perHour: 'Per hour', lastRow: 'Last row', idle: 'idle over 10 min',
    rows: 'Last 50 rows', time: 'Time', moduleType: 'Type', serial: 'SN', vendorPn: 'Vendor PN', result: 'Result',
    failure: 'Failure', jobMs: 'Job (ms)', board: 'Board', version: 'Version', user: 'User',
    claims: 'Serial numbers in doubt', since: 'Writing began', release: 'Release command', none: 'none',
    pass: 'pass', fail: 'fail', away: 'The production record cannot be read since {since}: {problem}',
  },
};

const PERIODS = [
  { hours: 1, caption: 'period1' },
  { hours: 8, caption: 'period8' },
  { hours: 24, caption: 'period24' },
  { hours: 168, caption: 'period168' },
];

const percent = (v) => (v === null || v === undefined ? '–' : (v * 100).toFixed(1) + '%');
const whole = (v) => (v === null || v === undefined ? '–' : String(v));
const decimal = (v) => (v === null || v === undefined ? '–' : v.toFixed(1));

// The tiles, in order: what each shows and when it turns red.
const TILES = [
  { key: 'passed', caption: 'passed', value: (s) => whole(s.passed) },
  { key: 'failed', caption: 'failed', value: (s) => whole(s.failed) },
  { key: 'first_pass_yield', caption: 'firstPassYield', value: (s) => percent(s.first_pass_yield) },
  { key: 'modules_per_hour', caption: 'modulesPerHour', value: (s) => decimal(s.modules_per_hour) },
  { key: 'active_benches', caption: 'activeBenches', value: (s) => whole(s.active_benches) },
  { key: 'in_doubt', caption: 'inDoubt', value: (s) => whole(s.in_doubt), alarm: (s) => s.in_doubt > 0 },
];

const BENCH_COLUMNS = [
  { caption: 'bench', value: (b) => b.bench },
  { caption: 'passed', value: (b) => whole(b.passed), number: true },
  { caption: 'failed', value: (b) => whole(b.failed), number: true },
  { caption: 'yield', value: (b) => percent(b.first_pass_yield), number: true },
  { caption: 'perHour', value: (b) => decimal(b.modules_per_hour), number: true },
  { caption: 'lastRow', value: (b) => localTime(b.last_row) },
  { caption: 'idle', value: (b) => (isIdle(b) ? '⚠ ' + caption('idle') : '') },
];

const ROW_COLUMNS = [
  { caption: 'time', value: (r) => localTime(r.time) },
  { caption: 'bench', value: (r) => r.bench },
  { caption: 'moduleType', value: (r) => r.module_type },
  { caption: 'serial', value: (r) => r.serial_number },
  { caption: 'vendorPn', value: (r) => r.vendor_pn },
  { caption: 'result', value: (r) => caption(r.result), cell: 'result' },
  { caption: 'failure', value: (r) => r.failure, cell: 'failure' },
  { caption: 'jobMs', value: (r) => whole(r.job_ms), number: true },
  { caption: 'board', value: (r) => r.board },
  { caption: 'version', value: (r) => r.program_version },
  { caption: 'user', value: (r) => r.os_user },
];

const CLAIM_COLUMNS = [
  { caption: 'serial', value: (c) => c.serial_number },
  { caption: 'bench', value: (c) => c.bench },
  { caption: 'since', value: (c) => localTime(c.since) },
  { caption: 'release', value: (c) => c.release, code: true },
];

const IDLE_MS = 10 * 60 * 1000;
const ROWS_SHOWN = 50;
const ROWS_POLL_MS = 2000;
const SUMMARY_POLL_MS = 5000;

const query = new URLSearchParams(location.search);
const lang = query.get('lang') === 'en' ? 'en' : 'zh';
const token = query.get('token');
const state = { hours: 8, from: null, to: null, bench: '', lastId: null, charts: {} };

function caption(key) {
  return CAPTIONS[lang][key] ?? key;
}

function localTime(iso) {
  if (!iso) return '';
  const time = new Date(iso);
  return isNaN(time) ? iso : time.toLocaleString(lang === 'en' ? 'en-GB' : 'zh-CN', { hour12: false });
}

function isIdle(bench) {
  return !bench.last_row || Date.now() - new Date(bench.last_row).getTime() > IDLE_MS;
}

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

function api(path, parameters) {
  const search = new URLSearchParams(parameters);
  if (token) search.set('token', token);
  return fetch(path + '?' + search.toString(), { cache: 'no-store' }).then((response) =>
    response.json().then((body) => ({ ok: response.ok, body })));
}

function header(table, columns) {
  const row = element('tr');
  for (const column of columns) row.appendChild(element('th', caption(column.caption)));
  table.tHead.replaceChildren(row);
}

function tableRow(columns, item) {
  const row = element('tr');
  for (const column of columns) {
    const cell = element('td', undefined, column.number ? 'number' : column.cell);
    if (column.code) cell.appendChild(element('code', column.value(item)));
    else cell.textContent = column.value(item);
    row.appendChild(cell);
  }
  return row;
}

function buildPage() {
  document.documentElement.lang = lang === 'en' ? 'en' : 'zh-CN';
  document.title = caption('title');
  for (const [id, key] of [['title', 'title'], ['apply', 'apply'], ['hours-caption', 'hours'],
    ['failures-caption', 'failures'], ['jobs-caption', 'jobs'], ['histogram-caption', 'histogram'],
    ['benches-caption', 'benches'], ['claims-caption', 'claims'], ['rows-caption', 'rows']]) {
    document.getElementById(id).textContent = caption(key);
  }
  const periods = document.getElementById('periods');
  for (const period of PERIODS) {
    const button = element('button', caption(period.caption));
    button.type = 'button';
    button.dataset.hours = period.hours;
    button.addEventListener('click', () => {
      state.hours = period.hours;
      state.from = state.to = null;
      refreshSummary();
    });
    periods.appendChild(button);
  }
  document.getElementById('apply').addEventListener('click', () => {
    const from = document.getElementById('from').value;
    const to = document.getElementById('to').value;
    if (!from || !to) return;
    state.from = new Date(from).toISOString();
    state.to = new Date(to).toISOString();
    refreshSummary();
  });
  document.getElementById('bench-choice').addEventListener('change', (event) => {
    state.bench = event.target.value;
    refreshSummary();
  });
  const tiles = document.getElementById('tiles');
  for (const tile of TILES) {
    const box = element('div', undefined, 'tile');
    box.dataset.tile = tile.key;
    box.appendChild(element('div', caption(tile.caption), 'caption'));
    box.appendChild(element('div', '–', 'value'));
    tiles.appendChild(box);
  }
  header(document.getElementById('benches'), BENCH_COLUMNS);
  header(document.getElementById('rows'), ROW_COLUMNS);
  header(document.getElementById('claims'), CLAIM_COLUMNS);
  makeCharts();
}

function makeCharts() {
  if (typeof Chart === 'undefined') return;
  const base = { animation: false, responsive: true, maintainAspectRatio: false };
  state.charts.hours = new Chart(document.getElementById('hours-chart'), {
    type: 'bar',
    data: { labels: [], datasets: [
      { label: caption('passed'), data: [], backgroundColor: '#2e9c4a', stack: 'modules' },
      { label: caption('failed'), data: [], backgroundColor: '#d2402f', stack: 'modules' }] },
    options: { ...base, scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true } } },
  });
  state.charts.failures = new Chart(document.getElementById('failures-chart'), {
    type: 'bar',
    data: { labels: [], datasets: [{ label: caption('failed'), data: [], backgroundColor: '#d2402f' }] },
    options: { ...base, indexAxis: 'y', plugins: { legend: { display: false } } },
  });
  state.charts.jobs = new Chart(document.getElementById('jobs-chart'), {
    type: 'bar',
    data: { labels: [], datasets: [
      { label: caption('median'), data: [], backgroundColor: '#1f5fbf' },
      { label: caption('p90'), data: [], backgroundColor: '#8fb3e8' }] },
    options: { ...base, scales: { y: { beginAtZero: true } } },
  });
  state.charts.histogram = new Chart(document.getElementById('histogram-chart'), {
    type: 'bar', data: { labels: [], datasets: [] },
    options: { ...base, scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true } } },
  });
}

const PALETTE = ['#1f5fbf', '#2e9c4a', '#d98e04', '#7b3fb5', '#0f8b8d', '#c2185b', '#5d4037', '#607d8b'];

function showCharts(summary) {
  const charts = state.charts;
  if (!charts.hours) return;
  charts.hours.data.labels = summary.hours.map((h) => localTime(h.hour).slice(-8, -3));
  charts.hours.data.datasets[0].data = summary.hours.map((h) => h.passed);
  charts.hours.data.datasets[1].data = summary.hours.map((h) => h.failed);
  charts.hours.update('none');
  const causes = summary.failures.slice(0, 10);
  charts.failures.data.labels = causes.map((f) => (f.cause.length > 40 ? f.cause.slice(0, 39) + '…' : f.cause));
  charts.failures.data.datasets[0].data = causes.map((f) => f.count);
  charts.failures.update('none');
  charts.jobs.data.labels = summary.benches.map((b) => b.bench);
  charts.jobs.data.datasets[0].data = summary.benches.map((b) => b.job_ms_median);
  charts.jobs.data.datasets[1].data = summary.benches.map((b) => b.job_ms_p90);
  charts.jobs.update('none');
  const bounds = summary.job_ms_bounds || [];
  charts.histogram.data.labels = bounds.map((b) => '≤' + b / 1000 + 's').concat(['>' + (bounds[bounds.length - 1] || 0) / 1000 + 's']);
  charts.histogram.data.datasets = summary.benches.map((b, i) => ({
    label: b.bench, data: b.job_ms_histogram || [], backgroundColor: PALETTE[i % PALETTE.length], stack: 'jobs' }));
  charts.histogram.update('none');
}

function showSummary(summary) {
  const away = document.getElementById('record-away');
  document.getElementById('record').textContent = caption('record') + ': ' + (summary.record || '');
  if (!summary.record_up) {
    away.hidden = false;
    away.textContent = caption('away').replace('{since}', localTime(summary.record_down_since))
      .replace('{problem}', summary.record_problem || '');
    return;
  }
  away.hidden = true;
  for (const button of document.querySelectorAll('#periods button')) {
    button.classList.toggle('chosen', !state.from && Number(button.dataset.hours) === state.hours);
  }
  for (const tile of TILES) {
    const box = document.querySelector('[data-tile="' + tile.key + '"]');
    box.querySelector('.value').textContent = tile.value(summary);
    box.classList.toggle('alarm', Boolean(tile.alarm && tile.alarm(summary)));
  }
  const body = document.querySelector('#benches tbody');
  body.replaceChildren(...summary.benches.map((bench) => {
    const row = tableRow(BENCH_COLUMNS, bench);
    row.dataset.bench = bench.bench;
    if (isIdle(bench)) row.classList.add('idle');
    return row;
  }));
  const choice = document.getElementById('bench-choice');
  const names = [''].concat(summary.benches.map((b) => b.bench));
  if (choice.options.length !== names.length || names.some((n, i) => choice.options[i].value !== n)) {
    choice.replaceChildren(...names.map((name) => {
      const option = element('option', name === '' ? caption('wholeLine') : name);
      option.value = name;
      return option;
    }));
    choice.value = state.bench;
  }
  const claims = document.querySelector('#claims tbody');
  claims.replaceChildren(...(summary.claims_in_doubt || []).map((claim) => tableRow(CLAIM_COLUMNS, claim)));
  if (!claims.children.length) {
    const row = element('tr');
    const cell = element('td', caption('none'));
    cell.colSpan = CLAIM_COLUMNS.length;
    row.appendChild(cell);
    claims.appendChild(row);
  }
  showCharts(summary);
}

function refreshSummary() {
  const parameters = state.from ? { from: state.from, to: state.to } : { hours: state.hours };
  if (state.bench) parameters.bench = state.bench;
  return api('/api/summary', parameters).then(({ body }) => showSummary(body)).catch(() => {});
}

function addRows(rows, fresh) {
  const body = document.querySelector('#rows tbody');
  for (const row of rows) {
    const line = tableRow(ROW_COLUMNS, row);
    line.dataset.id = row.id;
    line.classList.add(row.result === 'pass' ? 'pass' : 'fail');
    if (fresh) line.classList.add('new');
    body.insertBefore(line, body.firstChild);
    state.lastId = row.id;
  }
  while (body.children.length > ROWS_SHOWN) body.removeChild(body.lastChild);
}

function refreshRows() {
  const parameters = state.lastId === null ? { limit: ROWS_SHOWN } : { after: state.lastId, limit: 500 };
  const first = state.lastId === null;
  return api('/api/rows', parameters).then(({ ok, body }) => {
    if (!ok) return;
    addRows(body.rows, !first);
    if (!first && body.rows.length) refreshSummary();
  }).catch(() => {});
}

buildPage();
refreshSummary();
refreshRows();
setInterval(refreshRows, ROWS_POLL_MS);
setInterval(refreshSummary, SUMMARY_POLL_MS);
