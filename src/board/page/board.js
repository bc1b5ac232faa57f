'use strict';

// The line's board: every figure is read from the JSON API and put into the page as text.
const REFRESH_MS = 10000;
const DAY_MS = 24 * 60 * 60 * 1000;
const WEEK_DAYS = 7;
const COLOURS = ['#58a6ff', '#3fb950', '#d29922', '#f85149', '#bc8cff', '#39c5cf', '#ff7b72', '#e3b341',
                 '#79c0ff', '#56d364', '#db61a2', '#a5d6ff', '#ffa657', '#7ee787', '#d2a8ff', '#f0883e',
                 '#8b949e', '#ffdf5d', '#b3f0ff', '#ff9bce'];

const TEXTS = {
  ru: {
    title: 'Линия', export: 'CSV за сутки', units: 'Изделия', firstPass: 'С первого раза', finalYield: 'Годных',
    hourly: 'Изделия по часам и станциям', reasons: 'Причины отказов', stations: 'Станции', station: 'Станция',
    lastRecord: 'Последняя запись', shiftStart: 'Смена с', operator: 'Оператор', workOrder: 'Заказ', state: 'Состояние',
    lastFailed: 'Последние негодные', time: 'Время', unit: 'Изделие', result: 'Итог', searchLabel: 'Метка или серийный номер',
    find: 'Найти', quiet: 'Тишина', working: 'Работает', today: 'сегодня', weekAverage: 'за 7 дней: %1',
    perDay: 'в среднем в день за 7 дней: %1', updated: 'Обновлено %1', notFound: 'Ничего не найдено: %1',
    noAnswer: 'Нет ответа от сервера: %1', target: 'Цель', cumulative: 'Накопленная доля', attempts: 'Попытки',
    attempt: 'Попытка', firmware: 'Прошивка', name: 'Название', verified: 'Проверка', wait: 'Ожидание, с',
    transfer: 'Запись, с', shift: 'Смена', catalogue: 'Каталог', serial: 'Серийный номер USB', reason: 'Подробности',
    scriptError: 'Ошибка страницы: %1',
    results: { passed: 'годен', differs: 'не совпадает', 'no answer': 'нет ответа', 'stopped answering': 'перестал отвечать',
               refused: 'отказ', 'port lost': 'порт потерян', 'cannot open': 'порт не открыт', image: 'образ',
               stopped: 'остановлено' },
  },
  en: {
    title: 'Line', export: 'CSV of the day', units: 'Units', firstPass: 'First pass', finalYield: 'Final yield',
    hourly: 'Units per hour and station', reasons: 'Failure reasons', stations: 'Stations', station: 'Station',
    lastRecord: 'Last record', shiftStart: 'Shift since', operator: 'Operator', workOrder: 'Work order', state: 'State',
    lastFailed: 'Last failed units', time: 'Time', unit: 'Unit', result: 'Result', searchLabel: 'Label or serial number',
    find: 'Find', quiet: 'Quiet', working: 'Working', today: 'today', weekAverage: 'last 7 days: %1',
    perDay: 'a day over the last 7 days: %1', updated: 'Updated %1', notFound: 'Nothing found: %1',
    noAnswer: 'No answer from the server: %1', target: 'Target', cumulative: 'Cumulative share', attempts: 'Attempts',
    attempt: 'Attempt', firmware: 'Firmware', name: 'Name', verified: 'Verified', wait: 'Wait, s',
    transfer: 'Transfer, s', shift: 'Shift', catalogue: 'Catalogue', serial: 'USB serial number', reason: 'Detail',
    scriptError: 'Page error: %1',
    results: {},
  },
};

function chosenLanguage() {
  const asked = new URLSearchParams(location.search).get('lang');
  if (asked && TEXTS[asked]) return asked;
  for (const language of navigator.languages || [navigator.language || '']) {
    const code = language.slice(0, 2).toLowerCase();
    if (TEXTS[code]) return code;
  }
  return 'ru';
}

const LANGUAGE = chosenLanguage();
const T = TEXTS[LANGUAGE];
const charts = {};

function say(key, value) { return T[key].replace('%1', value); }
function resultText(word) { return T.results[word] || word; }
function percent(share) { return share === null || share === undefined ? '–' : (share * 100).toFixed(1) + ' %'; }
function localTime(iso) {
  return iso ? new Date(iso).toLocaleString(LANGUAGE, { dateStyle: 'short', timeStyle: 'short' }) : '';
}
function clockTime(iso) { return iso ? new Date(iso).toLocaleTimeString(LANGUAGE, { hour: '2-digit', minute: '2-digit' }) : ''; }

function showProblem(text) {
  const problem = document.getElementById('problem');
  problem.textContent = text;
  problem.hidden = !text;
}

window.addEventListener('error', (event) => {
  document.body.dataset.state = 'error';
  showProblem(say('scriptError', event.message));
});

function cell(row, text, className) {
  const td = document.createElement('td');
  td.textContent = text === null || text === undefined ? '' : String(text);
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function fillTable(id, items, fill) {
  const body = document.querySelector('#' + id + ' tbody');
  body.replaceChildren();
  for (const item of items) {
    const row = document.createElement('tr');
    fill(row, item);
    body.appendChild(row);
  }
}

async function api(path, parameters) {
  const query = new URLSearchParams(parameters || {});
  const response = await fetch('api/' + path + (query.toString() ? '?' + query : ''), { cache: 'no-store' });
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function startOfToday() {
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  return today;
}

function showTiles(today, week) {
  document.getElementById('tile-units').textContent = String(today.overall.units);
  document.getElementById('tile-first-pass').textContent = percent(today.overall.first_pass_yield);
  document.getElementById('tile-final').textContent = percent(today.overall.final_yield);
  document.getElementById('tile-units-week').textContent = say('perDay', Math.round(week.overall.units / WEEK_DAYS));
  document.getElementById('tile-first-pass-week').textContent = say('weekAverage', percent(week.overall.first_pass_yield));
  document.getElementById('tile-final-week').textContent = say('weekAverage', percent(week.overall.final_yield));
}

function drawChart(id, config) {
  if (typeof Chart === 'undefined') return;
  if (charts[id]) {
    charts[id].data = config.data;
    charts[id].update('none');
    return;
  }
  Chart.defaults.color = '#8f9ba8';
  Chart.defaults.borderColor = '#2d353f';
  config.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, config.options);
  charts[id] = new Chart(document.getElementById(id), config);
}

function showHourly(hourly) {
  const hours = [...new Set(hourly.hours.map((entry) => entry.hour))].sort();
  const stations = [...new Set(hourly.hours.map((entry) => entry.station))].sort();
  const datasets = stations.map((station, index) => ({
    type: 'bar', label: station, backgroundColor: COLOURS[index % COLOURS.length],
    data: hours.map((hour) => {
      const entry = hourly.hours.find((item) => item.hour === hour && item.station === station);
      return entry ? entry.units : 0;
    }),
  }));
  if (hourly.target_per_hour)
    datasets.push({ type: 'line', label: T.target, data: hours.map(() => hourly.target_per_hour),
                    borderColor: '#e8edf2', borderDash: [6, 4], pointRadius: 0 });
  drawChart('hourly', { data: { labels: hours.map(clockTime), datasets },
                        options: { scales: { y: { beginAtZero: true } } } });
}

function showReasons(reasons) {
  const labels = reasons.reasons.map((entry) => resultText(entry.reason));
  drawChart('pareto', {
    data: {
      labels,
      datasets: [
        { type: 'bar', label: T.attempts, data: reasons.reasons.map((entry) => entry.attempts),
          backgroundColor: '#f85149', yAxisID: 'y' },
        { type: 'line', label: T.cumulative, data: reasons.reasons.map((entry) => entry.cumulative_share * 100),
          borderColor: '#d29922', yAxisID: 'share' },
      ],
    },
    options: { scales: { y: { beginAtZero: true }, share: { position: 'right', min: 0, max: 100, grid: { drawOnChartArea: false } } } },
  });
}

function yieldCell(row, share) {
  cell(row, percent(share), share !== null && share !== undefined && share < 0.9 ? 'bad' : '');
}

function showStations(stations) {
  fillTable('stations', stations.stations, (row, station) => {
    const shift = station.shift || {};
    if (station.quiet) row.className = 'quiet';
    cell(row, station.station);
    cell(row, localTime(station.last_record_at));
    cell(row, localTime(shift.started_at));
    cell(row, shift.operator);
    cell(row, shift.work_order);
    cell(row, shift.units);
    yieldCell(row, shift.first_pass_yield);
    yieldCell(row, shift.final_yield);
    cell(row, station.quiet ? T.quiet : T.working);
  });
}

function showFailed(failed) {
  fillTable('failed', failed.units, (row, unit) => {
    cell(row, clockTime(unit.finished_at));
    cell(row, unit.station);
    cell(row, unit.label || unit.serial_number || unit.unit);
    cell(row, resultText(unit.result), 'bad');
    row.addEventListener('click', () => search(unit.unit));
  });
}

function attemptTable(unit) {
  const columns = [
    [T.attempt, (a) => a.attempt], [T.time, (a) => localTime(a.finished_at)], [T.station, (a) => a.station],
    [T.operator, (a) => a.operator], [T.firmware, (a) => a.firmware], [T.name, (a) => a.name],
    [T.result, (a) => resultText(a.result)], [T.reason, (a) => a.reason], [T.verified, (a) => a.verified],
    [T.wait, (a) => a.wait_seconds === null ? '' : a.wait_seconds.toFixed(1)],
    [T.transfer, (a) => a.transfer_seconds === null ? '' : a.transfer_seconds.toFixed(1)],
    [T.catalogue, (a) => a.catalogue_serial], ['SHA-256', (a) => a.sha256.slice(0, 12)],
  ];
  const table = document.createElement('table');
  const head = document.createElement('tr');
  for (const [title] of columns) {
    const th = document.createElement('th');
    th.textContent = title;
    head.appendChild(th);
  }
  table.appendChild(head);
  for (const attempt of unit.attempts) {
    const row = document.createElement('tr');
    for (const [, value] of columns)
      cell(row, value(attempt), attempt.result === 'passed' ? 'good' : attempt.result === 'stopped' ? '' : 'bad');
    table.appendChild(row);
  }
  return table;
}

async function search(text) {
  const searched = text.trim();
  document.getElementById('q').value = searched;
  const found = document.getElementById('found');
  if (!searched) return found.replaceChildren();
  try {
    const answer = await api('units', { q: searched });
    found.replaceChildren();
    if (answer.units.length === 0) {
      const none = document.createElement('p');
      none.textContent = say('notFound', searched);
      found.appendChild(none);
    }
    for (const unit of answer.units) {
      const block = document.createElement('div');
      block.className = 'unit';
      const title = document.createElement('h3');
      title.textContent = [unit.label, unit.serial_number, unit.unit].filter((part) => part).join(' · ');
      block.appendChild(title);
      block.appendChild(attemptTable(unit));
      found.appendChild(block);
    }
    found.dataset.state = 'found';
  } catch (error) {
    showProblem(say('noAnswer', error.message));
  }
}

async function refresh() {
  const now = new Date();
  const today = startOfToday();
  const weekStart = new Date(today.getTime() - WEEK_DAYS * DAY_MS);
  try {
    const [todaySummary, week, hourly, reasons, stations, failed] = await Promise.all([
      api('summary', { from: today.toISOString(), to: now.toISOString() }),
      api('summary', { from: weekStart.toISOString(), to: today.toISOString() }),
      api('hourly'), api('reasons'), api('stations'), api('failed'),
    ]);
    showTiles(todaySummary, week);
    showHourly(hourly);
    showReasons(reasons);
    showStations(stations);
    showFailed(failed);
    showProblem('');
    document.getElementById('updated').textContent = say('updated', now.toLocaleTimeString(LANGUAGE));
    if (document.body.dataset.state !== 'error') document.body.dataset.state = 'ready';
    // How long after the page was asked for its first figures stood on it (read by bench/board_bench).
    if (!document.body.dataset.shownMs) document.body.dataset.shownMs = String(Math.round(performance.now()));
  } catch (error) {
    showProblem(say('noAnswer', error.message));
  }
}

function start() {
  document.documentElement.lang = LANGUAGE;
  document.title = T.title;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = T[element.dataset.text];
  document.getElementById('search').addEventListener('submit', (event) => {
    event.preventDefault();
    search(document.getElementById('q').value);
  });
  const asked = new URLSearchParams(location.search).get('q');
  if (asked) search(asked);
  refresh();
  setInterval(refresh, REFRESH_MS);
}

start();
