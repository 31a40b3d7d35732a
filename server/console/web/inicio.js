import { iniciar } from './comum.js';

await iniciar();
